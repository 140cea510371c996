#pragma once
// The loop of the commands that read a channel a group at a time: positions
// 1, 1 + stride, 1 + 2 x stride, ... while at most `length` (the bound taken
// once). Every group but the last is handed to `block(first, groups)` many
// at a time, so the hot loop works on whole blocks; the last group goes to
// `lastGroup()` with ReadPos on it, through the command's own per-group
// procedure, so the fields end as a group-by-group loop leaves them. The
// progress meter runs over `length` and steps once per group.

#include <algorithm>
#include <cstdint>

#include "workspace/Workspace.h"

namespace quenlix {

template <class Block, class LastGroup>
void RunGroupLoop(Workspace& ws, std::int64_t length, std::int64_t stride, std::int64_t groupsPerBlock, Block block,
                  LastGroup lastGroup) {
    ws.Meter.Start(length);
    ws.ReadPos = 1;
    if (length <= 0) {
        return;
    }
    const std::int64_t lastGroupPos = 1 + stride * ((length - 1) / stride);
    for (std::int64_t position = 1; position < lastGroupPos;) {
        const std::int64_t groups = std::min(groupsPerBlock, (lastGroupPos - position) / stride);
        block(position, groups);
        ws.Meter.StepRange(position, position + stride * (groups - 1), stride);
        position += groups * stride;
    }
    ws.ReadPos = lastGroupPos;
    lastGroup();
    ws.Meter.Step(ws.ReadPos);
    ws.ReadPos += stride;
}

}  // namespace quenlix
