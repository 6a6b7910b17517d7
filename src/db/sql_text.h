// Statement texts are written as the installation's database expects them: outputs named in an
// into clause and inputs as :b0, :b1, ... placeholders. ODBC takes outputs by position and inputs
// as ? markers bound by position; this is the mechanical conversion between the two.
#pragma once

#include <string>
#include <vector>

namespace kestrov {

struct OdbcText {
  std::string text;               // the statement as sent to the driver
  std::vector<int> placeholders;  // the N of each :bN, in the order of the ? markers
};

// Removes the into clause (the word "into" and the list of :bN outputs and indicators after it)
// and replaces every :bN by ?. Quoted literals are left alone.
OdbcText ToOdbcText(const std::string& text);

}  // namespace kestrov
