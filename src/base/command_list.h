// The command list: what an operation wants to say to the terminal, walked by the dialogue.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrov {

// Each entry is a three-character expected reply code followed directly by the command text
// ("331USER Supervisor"); entry 0 holds only the greeting's code ("200"). Entries are plain
// strings, so the dialogue (CR LF) and the file transfer (the checksum) can extend them in place.
// A list with capacity 0 is absent: the first append creates it with 10 slots; it grows by 10.
struct CommandList {
  std::vector<std::string> items;
  int capacity = 0;

  int count() const { return static_cast<int>(items.size()); }
  bool present() const { return capacity != 0; }
};

// Appends a copy of `text`. Returns 1 (memory exhaustion ends the process with std::bad_alloc,
// which this program never sees with its few short entries).
int CommandListAppend(CommandList& list, std::string_view text);

// Releases every entry; the list is absent afterwards. Returns 0.
int CommandListDestroy(CommandList& list);

}  // namespace kestrov
