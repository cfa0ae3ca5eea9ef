// Test entry points of the snapshot's records, for harnesses that write
// snapshots more than once in one process.
#pragma once

namespace vorn {

// Zeroes cmn_snap_shot, as the run starts it.
void reset_snap_shot_record();

// Zeroes every model-state record, as the run starts them.
void reset_model_state_records();

}  // namespace vorn
