#pragma once
// Joining separately compressed deflate streams into one, as pigz does: every part but the last
// ends like a sync flush (its last block not marked final, then an empty stored block that ends on
// a byte boundary), so the next part's bytes follow directly.
#include <cstddef>
#include <vector>

// Turns one whole raw deflate stream into a part that another stream may follow. Throws
// PlatformError when the bytes are not a valid deflate stream.
void endWithSyncFlush(std::vector<unsigned char>& deflated);

// Where a raw deflate stream's last block starts and where it ends, in bits from the first byte.
struct FinalBlock {
    std::size_t startBit = 0;
    std::size_t endBit = 0;
};
FinalBlock findFinalBlock(const std::vector<unsigned char>& deflated);
