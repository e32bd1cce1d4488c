// Random bytes as TEMPLATE.CTL records: decoding any 49 bytes and encoding
// the result again gives a record that decodes to the same values.
// Seeds: examples/templates/TEMPLATE.CTL
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/template_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (; rest.size() >= common::kTemplateRecordSize;
       rest.remove_prefix(common::kTemplateRecordSize)) {
    const common::TemplateRecord r =
        common::DecodeTemplateRecord(rest.substr(0, common::kTemplateRecordSize));
    if (r.AnsiFile.size() > common::kAnsiFileMax) abort();
    const std::string bytes = common::EncodeTemplateRecord(r);
    if (bytes.size() != common::kTemplateRecordSize) abort();
    if (!(common::DecodeTemplateRecord(bytes) == r)) abort();
  }
  return 0;
}
