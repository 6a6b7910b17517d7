// A Windows test helper: holds a file open for writing without write sharing, as another program
// of an installation might, until it is ended. The file gets "0" and a line feed (an earlier
// run's result) before the ready file is made.
// Usage: hold_file.exe <file> <ready-file>
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  HANDLE file = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  if (!WriteFile(file, "0\n", 2, &written, nullptr) || written != 2) return 1;
  FlushFileBuffers(file);
  HANDLE ready = CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready == INVALID_HANDLE_VALUE) return 1;
  CloseHandle(ready);
  Sleep(120000);  // ended long before by the test
  CloseHandle(file);
  return 0;
}
