// The demo browser's two text transforms: the address as a browser sends it,
// and the text a page shows.
#pragma once

#include <string>

namespace devserver {

// The address as browsers send it (WHATWG URL, the fragment and query
// percent-encode sets): the fragment dropped, and spaces, control bytes, '"',
// '<', '>' and bytes from 0x7F up written as "%HH". Everything else, "%"
// included, passes unchanged.
std::string AddressAsSent(const std::string& address);

// The text of an HTML page: the head, scripts, styles and every tag left
// out, the character references &amp; &lt; &gt; &quot; &apos; &#N; &#xH;
// decoded (to UTF-8), each line trimmed and empty lines dropped. Not an HTML
// parser: a ">" inside an attribute or a comment ends a tag.
std::string PageText(const std::string& html);

}  // namespace devserver
