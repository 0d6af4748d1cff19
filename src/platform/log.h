// The platform log: plain lines, rich-text colour markup kept as written.
//
// One global switch turns every line off for the rest of the run; the game uses it once its
// ad controller has started. Errors of the runtime itself (load errors, null references in a
// hook) go to the same sink but ignore the switch, because losing them hides real faults; so
// do the front ends' own reports (a window's closing frame figures, a missing sound device),
// which are not the game's lines to silence.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace wh::log {

enum class Level { Info, Warning, Error };

// Where lines go. The default writes "LEVEL: text" to standard error.
using Sink = std::function<void(Level, std::string_view)>;
void setSink(Sink sink);
void resetSink();

// The global switch. On at start.
void setEnabled(bool on);
bool enabled();

void info(std::string_view text);
void warning(std::string_view text);
// Runtime faults: always written, whatever the switch says.
void error(std::string_view text);
// A front end's own report, at info or warning level: always written, whatever the switch says.
void report(std::string_view text, Level level = Level::Info);

}  // namespace wh::log
