/*
 * Decodes UTF-8 into code points, turning each bad byte into U+FFFD, and re-encodes those code
 * points so any text comes back as valid UTF-8.
 */
#include "utf8.h"

std::vector<unsigned> utf8_characters(const std::string &text, bool *valid)
{
    std::vector<unsigned> out;
    bool all = true;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text.data());
    size_t n = text.size(), i = 0;
    while (i < n) {
        unsigned c = p[i];
        // The lead byte gives the count of continuation bytes: 0xC3 gives 1 and 0xE2 gives 2,
        // while a stray continuation byte or 0xF8 and up gives -1.
        int more = c < 0x80 ? 0 : (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : (c & 0xf8) == 0xf0 ? 3 : -1;
        unsigned cp = more == 0 ? c : more == 1 ? (c & 0x1f) : more == 2 ? (c & 0x0f) : (c & 0x07);
        bool ok = more >= 0;
        for (int k = 1; ok && k <= more; ++k) {
            if (i + static_cast<size_t>(k) >= n || (p[i + k] & 0xc0) != 0x80)
                ok = false;
            else
                cp = cp << 6 | (p[i + k] & 0x3f);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not text.
        static const unsigned least[] = {0, 0x80, 0x800, 0x10000};
        // C0 80 decodes to 0, which is under least[1] of 0x80, so it is refused.
        if (ok && (cp < least[more] || (cp >= 0xd800 && cp < 0xe000) || cp > 0x10ffff))
            ok = false;
        if (!ok) {
            out.push_back(0xfffd);
            all = false;
            // Only the bad lead byte is skipped, so the next byte is tried as a fresh start: E2 41
            // gives U+FFFD, then 'A'.
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<size_t>(more) + 1;
    }
    if (valid)
        *valid = all;
    return out;
}

std::string utf8_replaced(const std::string &text)
{
    std::string out;
    // The decoder has already replaced bad bytes, so each code point is valid and is written in 1
    // to 4 bytes according to its range.
    for (unsigned c : utf8_characters(text)) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xc0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xe0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3f));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return out;
}
