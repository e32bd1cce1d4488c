// The sample templates: 50 layouts of the chat screen built from five
// designs and ten colour schemes, and the background pictures of the five
// designs. make_templates writes them into examples/templates.
#pragma once

#include <string>
#include <vector>

#include "common/template_record.h"

namespace examples {

inline constexpr int kSampleTemplates = 50;
inline constexpr int kDesigns = 5;

// Records 1 to 50 in order, as the editor writes them.
std::vector<common::TemplateRecord> SampleTemplates();

// The background picture of design d (1 to 5), named BackgroundName(d): an
// ANSI screen that frames the design's two windows and leaves them blank.
std::string BackgroundAnsi(int design);
std::string BackgroundName(int design);

}  // namespace examples
