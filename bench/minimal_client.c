/* The least a program can do for one activity question: connect, read the greeting, log in,
 * ask QRYACTIVE and read up to "200 END". The reference point of bench/short_run_bench.sh,
 * which builds it with the system's C compiler.
 *
 *   minimal_client ADDRESS [PORT]      (PORT 5010 by default; exit status 0 on "200 END")
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static char buffer[4096];
static size_t held;

/* Reads until the bytes held end with `end`; 0 when they do, -1 when the peer closed first. */
static int read_until(int fd, const char *end) {
  size_t length = strlen(end);
  held = 0;
  for (;;) {
    if (held >= length && memcmp(buffer + held - length, end, length) == 0) return 0;
    if (held == sizeof buffer) held = 0;
    ssize_t n = read(fd, buffer + held, sizeof buffer - held);
    if (n <= 0) return -1;
    held += (size_t)n;
  }
}

static int ask(int fd, const char *line, const char *end) {
  size_t length = strlen(line);
  if (write(fd, line, length) != (ssize_t)length) return -1;
  return read_until(fd, end);
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: minimal_client ADDRESS [PORT]\n");
    return 2;
  }
  struct sockaddr_in to;
  memset(&to, 0, sizeof to);
  to.sin_family = AF_INET;
  to.sin_port = htons((unsigned short)(argc > 2 ? atoi(argv[2]) : 5010));
  if (inet_pton(AF_INET, argv[1], &to.sin_addr) != 1) return 2;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (fd < 0 || connect(fd, (struct sockaddr *)&to, sizeof to) != 0) return 1;
  int rc = read_until(fd, "\r\n") || ask(fd, "USER Supervisor\r\n", "\r\n") ||
           ask(fd, "PASS h2k9w4p7x3mzqa\r\n", "\r\n") || ask(fd, "QRYACTIVE\r\n", "200 END\r\n");
  close(fd);
  return rc == 0 ? 0 : 1;
}
