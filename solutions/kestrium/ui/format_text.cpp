/*
 * Turns byte counts and bit rates into unit texts by comparing against powers of 1024 or dividing
 * by them.
 */
#include "format_text.h"

QString FormatByteSize(int64_t bytes) {
  constexpr int64_t kKB = 1024;
  constexpr int64_t kMB = 1024 * kKB;
  constexpr int64_t kGB = 1024 * kMB;
  if (bytes < kKB) {
    return QString::asprintf("%lld B", static_cast<long long>(bytes));
  }
  const double value = static_cast<double>(bytes);
  // For example, 1536 bytes gives "1.50 KB".
  if (bytes < kMB) return QString::asprintf("%.2f KB", value / kKB);
  if (bytes < kGB) return QString::asprintf("%.2f MB", value / kMB);
  return QString::asprintf("%.2f GB", value / kGB);
}

QString FormatBitRate(double bitsPerSecond) {
  static const char* const kUnits[] = {"b/s", "Kb/s", "Mb/s", "Gb/s"};
  constexpr int kLast = 3;
  double value = bitsPerSecond;
  int unit = 0;
  // The test is strictly greater, so exactly 1024 stays in the lower unit; 3,000,000 gives
  // 2929.69, then 2.86 Mb/s.
  while (value > 1024 && unit < kLast) {
    value /= 1024;
    ++unit;
  }
  return QString::asprintf("%.2f %s", value, kUnits[unit]);
}
