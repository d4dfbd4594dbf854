// ReadNumber over any text: never out of bounds; an accepted text reads
// back the same number from its own decimal form.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "environment/text_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  runtime::ShortText text(std::string_view(reinterpret_cast<const char*>(data), size));
  environment::NumberRead r = environment::ReadNumber(text);
  if (!r.ok && r.value != 0) std::abort();
  if (r.ok && r.value != INT32_MIN) {
    environment::NumberRead back = environment::ReadNumber(environment::NumText(r.value));
    if (!back.ok || back.value != r.value) std::abort();
  }
  return 0;
}
