/*
 * Turns the detection handler's current state into four lines by filling string resources through
 * FormatText; it only reads the handler, so it can be called again after each event.
 */
#include "status_lines.h"

#include "text_format.h"

namespace mon {

namespace {

constexpr int kLastKindBoot = 1;
constexpr int kLastKindFile = 2;

}  // namespace

StatusLines FormatStatusLines(TextSource& texts, const DetectionHandler& handler) {
    StatusLines s;
    if (const char* t = texts.Text(kStrVirusCount)) {
        s.line[0] = t;
        if (handler.Count() != 0) s.line[0] += std::to_string(handler.Count());
    }
    s.line[1] = FormatText(texts.Text(kStrLastVirus), {handler.LastName()});
    // Passes a single character, to fit the template's %c.
    if (handler.LastKind() == kLastKindBoot)
        s.line[2] = FormatText(texts.Text(kStrOnDrive), {handler.LastObject()[0]});
    else
        s.line[2] = FormatText(texts.Text(kStrOnFile), {handler.LastObject()});
    // Before the first event neither kind matches and the text is empty.
    const char* kind = handler.LastKind() == kLastKindBoot ? "Boot" : handler.LastKind() == kLastKindFile ? "File" : "";
    s.line[3] = FormatText(texts.Text(kStrLastType), {kind});
    return s;
}

}  // namespace mon
