// Feeds arbitrary bytes to the document reader. An accepted stream is written
// again; reading reverses the order inside a hash bucket, so writing after two
// further reads must give the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "model/document_file.h"
#include "model/power_system.h"
#include "platform/random_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace norvale;
  PowerSystem model(std::make_unique<ClockRandom>(1u));
  std::string reason;
  if (!ReadDocument(std::span<const std::uint8_t>(data, size), model, reason)) return 0;
  const std::vector<std::uint8_t> written = WriteDocument(model);
  std::vector<std::uint8_t> copy = written;
  for (int pass = 0; pass < 2; ++pass) {
    PowerSystem again(std::make_unique<ClockRandom>(1u));
    if (!ReadDocument(copy, again, reason)) std::abort();
    copy = WriteDocument(again);
  }
  if (copy != written) std::abort();
  return 0;
}
