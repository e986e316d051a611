// Texts of sizes and rates as the status line, the playback tab and the
// settings tab show them. The numbers are printed in the C locale whatever
// the language of the window; the units are not translated.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_UI_FORMAT_TEXT_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_UI_FORMAT_TEXT_H_

#include <QString>
#include <cstdint>

// "1023 B", "1.00 KB", "1024.00 MB", "1.00 GB": whole bytes below 1024
// (negative counts included), else two decimals of the largest unit whose
// size the count reaches, up to GB.
QString FormatByteSize(int64_t bytes);

// Bits per second: divided by 1024 while above 1024, up to Gb/s, with two
// decimals ("1024.00 b/s", "1.00 Kb/s", "2.86 Mb/s").
QString FormatBitRate(double bitsPerSecond);

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_UI_FORMAT_TEXT_H_
