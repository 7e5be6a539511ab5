#pragma once

#include <QString>

// Returns text with its active content removed, so that a page of the site opened from the disk runs no code
// from a feed or a web page: the elements script, iframe, object, embed, frame and applet with their content,
// the tags of frameset, a meta refresh, base, every on… event attribute, and the attributes whose address
// runs code (javascript:, vbscript:, data: other than images, sound, video and plain text). Only what is
// active goes: an object, an applet or a style sheet read as markup that is left open loses its start tag
// only, so the rest of the text, which a browser still shows, stays (filtered as any other).
//
// libxml2's HTML parser finds that content; it is then cut out of the text as written, so what stays keeps
// its own source text. A text without active content is returned unchanged, whatever markup or stray '&' and
// '<' it holds. Markup the parser reads as inert (comments, attribute values, style sheets, skipped junk) is
// read again on its own and goes when it would carry active content, since browsers read some of it
// differently. A start tag broken off by the end of the text is removed too: a browser shows nothing of it,
// and it would swallow the markup written after it.
QString sansContenuActif(const QString &text);
