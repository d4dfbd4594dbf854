// The area listing reader over any listing: the first byte picks the date
// to select from, the rest is the listing. Every line it writes to the list
// stays within 255 characters and the counts add up.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "runtime/files.h"
#include "runtime/system.h"
#include "session/area_reader.h"
#include "session/session_state.h"
#include "tests/fuzz/sim_sandbox.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* const kKeys[] = {"", "940315", "810101", "00", "991231", "9", "000101"};
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const char* key = kKeys[size == 0 ? 0 : data[0] % (sizeof kKeys / sizeof kKeys[0])];
  if (size > 0) bytes.remove_prefix(1);

  fuzzing::SimSandbox sandbox;
  sandbox.Write("SFFILES.BBS", bytes);
  session::ResetSession();
  session::SessionState& s = session::Session();
  s.ListFileName = "LISTAR1.TXT";
  s.NewSinceKey = key;
  runtime::Run([] {
    session::ListFile().Assign(session::Session().ListFileName);
    runtime::CheckIo(session::ListFile().Rewrite());
    session::ListArea("C:\\SFFILES.BBS");
    runtime::CheckIo(session::ListFile().Close());
  });
  if (s.AreaFileCount < 0 || s.GrandTotal != s.AreaFileCount) std::abort();

  std::ifstream in(fuzzing::SimSandbox::Root() + "/LISTAR1.TXT", std::ios::binary);
  std::string list((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find("\r\n", start);
    if (end == std::string::npos) std::abort();  // every line the reader writes is ended
    if (end - start > 255) std::abort();
    start = end + 2;
  }
  return 0;
}
