// make_templates DIR: writes the sample TEMPLATE.CTL (50 records) and the
// background pictures CHAT1.ANS to CHAT5.ANS into DIR.
#include <cstdio>
#include <string>

#include "platform/files.h"
#include "platform/program_end.h"
#include "tools/sample_generator/sample_layouts.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_templates DIR\n", stderr);
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  try {
    platform::ReplaceFile(dir + "TEMPLATE.CTL",
                          common::EncodeTemplateRecords(examples::SampleTemplates()));
    for (int d = 1; d <= examples::kDesigns; ++d) {
      platform::ReplaceFile(dir + examples::BackgroundName(d), examples::BackgroundAnsi(d));
    }
  } catch (const platform::ProgramEnd& e) {
    std::fprintf(stderr, "make_templates: %s\n", e.what());
    return 1;
  }
  return 0;
}
