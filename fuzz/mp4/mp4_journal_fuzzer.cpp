// The journal reader, and the SPS timing reader the repair runs on the
// journal's parameter set.
#include <cstddef>
#include <cstdint>

#include "mp4/h264_sps.h"
#include "mp4/mp4_journal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mp4::JournalTable table;
  mp4::ParseJournal(data, size, &table);
  if (table.sps.size() > mp4::kMaxParameterSetBytes ||
      table.pps.size() > mp4::kMaxParameterSetBytes) {
    __builtin_trap();
  }
  mp4::SpsFrameDuration(table.sps.data(), table.sps.size());
  mp4::SpsFrameDuration(data, size);
  return 0;
}
