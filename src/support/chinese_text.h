#pragma once
// Character services for searching and sorting game names: traditional to
// simplified characters, the pinyin initial of a Chinese character and the
// base letter of a Latin one. All come from ICU's transliterators
// ("Traditional-Simplified", "Han-Latin", "Latin-ASCII"), applied to one
// character at a time and cached per character.
// All functions are thread-safe. Should ICU's data be missing, characters are
// left as they are and have no pinyin initial.
#include <string>
#include <string_view>

namespace qlm {

// The simplified form of one character, or the character itself when it has
// none, when its simplified form is more or less than one character, or when
// that form is outside code page 936 (whose characters the names are made of).
char32_t SimplifiedChineseChar(char32_t c);

// `text` with every character replaced by SimplifiedChineseChar of it: one
// character stays one character. Bytes that are not valid UTF-8 are kept.
std::string ToSimplifiedChinese(std::string_view text);

// The lower-case first letter ('a'..'z') of the first pinyin reading of a
// Chinese character: 战 (zhàn) gives 'z', 安 (ān) 'a', 一 (yī) 'y'. Readings
// without an initial consonant count from their vowel; tone marks are
// dropped. 0 for a character that is not Chinese or has no reading.
char PinyinInitial(char32_t c);

// The lower-case ASCII letter ('a'..'z') a Latin letter outside ASCII is
// written with: é and É give 'e', ö 'o', ł 'l', ß 's', æ 'a'. 0 for ASCII, for
// characters of other scripts, and for the full-width forms (Ａ), which are
// letters of the Chinese code page's own and sort as such.
char LatinBaseLetter(char32_t c);

}  // namespace qlm
