#include "base/command_list.h"

namespace kestrov {

namespace {
constexpr int kSlotStep = 10;
}

int CommandListAppend(CommandList& list, std::string_view text) {
  if (list.count() == list.capacity) {
    list.capacity += kSlotStep;
    list.items.reserve(static_cast<size_t>(list.capacity));
  }
  std::string entry;
  // Room for the CR LF of the dialogue and the checksum digits of the transfer.
  entry.reserve(text.size() + 10);
  entry.assign(text);
  list.items.push_back(std::move(entry));
  return 1;
}

int CommandListDestroy(CommandList& list) {
  list.items.clear();
  list.items.shrink_to_fit();
  list.capacity = 0;
  return 0;
}

}  // namespace kestrov
