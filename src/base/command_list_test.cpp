/*
 * Tests that CommandListAppend grows capacity in steps of ten while keeping entries in order, that
 * an appended entry takes a four-character checksum and CR LF without moving its text, and that
 * CommandListDestroy leaves the list absent, may be called again, and lets a later append start
 * over at ten slots.
 */
#include "base/command_list.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrov {
namespace {

TEST(CommandList, GrowsByTenKeepingOrder) {
  CommandList list;
  EXPECT_FALSE(list.present());
  for (int i = 0; i < 21; ++i) {
    EXPECT_EQ(CommandListAppend(list, "200CMD" + std::to_string(i)), 1);
    // Capacity grows on the 1st, 11th and 21st append: at i = 10 the count 10 equals capacity 10,
    // so it becomes 20.
    int expectedCapacity = i < 10 ? 10 : (i < 20 ? 20 : 30);
    EXPECT_EQ(list.capacity, expectedCapacity) << "after append " << i + 1;
  }
  ASSERT_EQ(list.count(), 21);
  for (int i = 0; i < 21; ++i) EXPECT_EQ(list.items[i], "200CMD" + std::to_string(i));
}

TEST(CommandList, EntriesCanBeExtendedInPlace) {
  CommandList list;
  CommandListAppend(list, "250DOWNLOADPGM END ");
  std::string& entry = list.items[0];
  const char* before = entry.data();
  entry += "bb3d";
  entry += "\r\n";
  // Room reserved at the append: the dialogue's CR LF and the checksum never move the text.
  EXPECT_EQ(entry.data(), before);
  EXPECT_EQ(list.items[0], "250DOWNLOADPGM END bb3d\r\n");
}

TEST(CommandList, DestroyLeavesItAbsent) {
  CommandList list;
  CommandListAppend(list, "200");
  EXPECT_EQ(CommandListDestroy(list), 0);
  EXPECT_FALSE(list.present());
  EXPECT_EQ(list.count(), 0);
  // Destroying an already absent list returns 0 as well.
  EXPECT_EQ(CommandListDestroy(list), 0);
  CommandListAppend(list, "200");
  EXPECT_EQ(list.capacity, 10);
}

}  // namespace
}  // namespace kestrov
