#include "chat/SafeHtml.h"
#include "chat/Smileys.h"

#include <cstdint>

// Whatever a peer sends, the filtered HTML holds no tag but the allowed ones and no script-capable attribute.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const korvex::chat::SmileyTable smileys("/nonexistent", "web.example");
    korvex::chat::HtmlPolicy policy;
    policy.localImagePrefixes = {"file:///tmp/korvex/WebPages/Images/"};
    const QByteArray html(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray safe = korvex::chat::filterMessageHtml(html, policy);
    for (qsizetype at = safe.indexOf('<'); at >= 0; at = safe.indexOf('<', at + 1)) {
        const QByteArray rest = safe.mid(at, 6);
        bool known = false;
        for (const char* tag : {"<b>", "<i>", "<u>", "<br>", "<font", "<a>", "<a ", "<img ", "</b>", "</i>",
                                "</u>", "</font", "</a>"})
            known = known || rest.startsWith(tag);
        if (!known) __builtin_trap();
        // Inside a tag no address may run script. Outside tags the same letters are only shown text: a tag
        // the filter refuses is written out with "<" escaped.
        const qsizetype end = safe.indexOf('>', at);
        if (safe.mid(at, end < 0 ? -1 : end - at).toLower().contains("javascript:")) __builtin_trap();
    }
    // Filtering what was filtered changes nothing.
    if (korvex::chat::filterMessageHtml(safe, policy) != safe) __builtin_trap();
    smileys.expandSmileys(safe);
    return 0;
}
