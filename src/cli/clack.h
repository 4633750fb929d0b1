// Line printers of the terminal kit: what the person-facing commands draw on standard error
// beside their dialogues. A dim bar down the left edge joins the steps; a step opens with a
// diamond and a bold title.
#pragma once

#include <string>

namespace qv::clack {

// Whether the kit styles what it draws: by the colour choice for standard output.
bool kit_colour_on();

// The done diamond, two spaces and the message; then, when the detail is not empty, two spaces
// and the detail (dim).
std::string note_line_text(const std::string& message, const std::string& detail, bool colour);
// The bar alone; the open diamond, two spaces and the title (bold, colour 191); the bar, two
// spaces and the body (dim); the corner alone; an empty line.
std::string step_text(const std::string& title, const std::string& body, bool colour);

// The two above on standard error, styled when the kit's colour is on; write errors are ignored.
void note_line(const std::string& message, const std::string& detail);
void step(const std::string& title, const std::string& body);

}  // namespace qv::clack
