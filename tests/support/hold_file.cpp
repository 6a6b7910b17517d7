// A Windows test helper: holds a file open for writing without write sharing (with "exclusive",
// without any sharing), as another program of an installation might, until it is ended. The file
// gets "0" and a line feed (an earlier run's result) before the ready file is made.
// Usage: hold_file.exe <file> <ready-file> [exclusive]
#include <windows.h>

#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 4 && std::strcmp(argv[3], "exclusive") == 0)) return 2;
  const DWORD sharing = argc == 4 ? 0 : FILE_SHARE_READ;
  HANDLE file = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, sharing, nullptr,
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
