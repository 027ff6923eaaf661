/*
 * Cuts an input into blocks and works out the priming and dictionary each block is encoded with.
 * PlanEncoding takes the caller's blocks, or those of RegularLayout when there are none, and walks
 * them in stream order, because a block's priming depends on how far back the last dictionary
 * reset lies. It does not check the caller's blocks; CheckLayout does that separately. The
 * functions share no state and depend only on their arguments.
 */
#include "tools/encoder/block_layout.h"

#include <algorithm>

namespace lfencoder {

namespace {

constexpr uint64_t kEncoderMaxDict = (uint64_t{1} << 30) + (uint64_t{1} << 29);
constexpr uint64_t kEncoderMinDict = 4096;
constexpr uint64_t kBlockPairSize = uint64_t{64} << 20;  // above kTwoBlockLimit: two blocks per 64 MiB
constexpr size_t kBlocksInFlightPerWorker = 2;

}  // namespace

std::vector<Block> RegularLayout(uint64_t inputSize) {
  if (inputSize == 0) {
    return {};
  }
  if (inputSize <= kSolidLimit) {
    return {Block{inputSize, 0}};
  }
  // Rounds to the nearest number of 64 MiB pairs: 192 MiB gives 3 pairs, so 6 blocks.
  const uint64_t blocks = inputSize <= kTwoBlockLimit ? 2 : 2 * ((inputSize + kBlockPairSize / 2) / kBlockPairSize);
  // Every block after the first does the work of its own bytes and of its priming's share (`share`); the
  // first takes that much more input, and the bytes of the division's remainder.
  if (blocks == 2 && inputSize < 2 * kPrimeSize - kPrimeSize * kPrimeWorkEighths / 8) {
    // Shorter than twice the priming: the second block is primed with the whole first one.
    const uint64_t first = inputSize * 8 / (16 - kPrimeWorkEighths);
    // Both blocks cost about the same: 19.5 MiB is cut into 12 and 7.5 MiB, and 7.5 plus 3/8 of
    // the 12 primed is 12 again.
    return {Block{first, 0}, Block{inputSize - first, first}};
  }
  const uint64_t share = kPrimeSize * kPrimeWorkEighths / 8;
  // Equals (inputSize + (blocks - 1) * share) / blocks, without forming that sum. For 192 MiB in 6
  // blocks, 222 / 6 gives 37 MiB, and 31 MiB for each of the others.
  const uint64_t first = inputSize / blocks + (inputSize % blocks + (blocks - 1) * share) / blocks;
  const uint64_t other = first - share;
  std::vector<Block> layout(blocks, Block{other, kPrimeSize});
  // Takes whatever the others leave, so the sizes add up to inputSize exactly.
  layout[0] = Block{inputSize - (blocks - 1) * other, 0};
  return layout;
}

std::vector<Block> PlanBlocks(uint64_t inputSize, const LayoutSizes& sizes) {
  std::vector<Block> layout;
  // A block size of 0 counts as 1, or the loop would never advance.
  const uint64_t blockSize = std::max<uint64_t>(sizes.blockSize, 1);
  for (uint64_t offset = 0; offset < inputSize; offset += blockSize) {
    Block block;
    block.size = std::min(blockSize, inputSize - offset);
    // May ask for more than lies before the block; EffectivePrimeSize cuts it later.
    block.primeSize = offset == 0 ? 0 : sizes.primeSize;
    layout.push_back(block);
  }
  return layout;
}

uint32_t EncoderDictSize(const Block& block, uint32_t decoderDictSize) {
  uint64_t dict = std::min<uint64_t>(decoderDictSize, kEncoderMaxDict);
  const uint64_t seen = block.primeSize + block.size;  // no overflow: both are at most an input size
  // The minimum raises only what the block sees, not the decoder's limit: 1000 unprimed bytes give
  // 4096.
  dict = std::min(dict, std::max<uint64_t>(seen, kEncoderMinDict));
  return static_cast<uint32_t>(dict);
}

uint64_t EffectivePrimeSize(const Block& block, uint64_t sinceReset, uint32_t encoderDictSize) {
  return std::min({block.primeSize, sinceReset, uint64_t{encoderDictSize}});
}

bool CheckLayout(const std::vector<Block>& layout, uint64_t inputSize, std::string& error) {
  uint64_t covered = 0;
  for (size_t i = 0; i < layout.size(); ++i) {
    if (layout[i].size == 0) {
      error = "empty block in the layout";
      return false;
    }
    if (i == 0 && layout[i].primeSize != 0) {
      error = "the first block has no input before it to prime it";
      return false;
    }
    // Compared before adding, so covered never passes inputSize and the subtraction cannot wrap.
    if (layout[i].size > inputSize - covered) {
      error = "the layout is longer than the input";
      return false;
    }
    covered += layout[i].size;
  }
  if (covered != inputSize) {
    error = "the layout does not cover the input";
    return false;
  }
  return true;
}

BlockPlan PlanEncoding(uint64_t inputSize, const std::vector<Block>& layout, uint32_t decoderDictSize) {
  BlockPlan plan;
  plan.blocks = layout.empty() ? RegularLayout(inputSize) : layout;
  uint64_t sinceReset = 0;
  for (const Block& block : plan.blocks) {
    const uint32_t dict = EncoderDictSize(block, decoderDictSize);
    const uint64_t prime = EffectivePrimeSize(block, sinceReset, dict);
    plan.primeSizes.push_back(prime);
    plan.dictSizes.push_back(dict);
    plan.largestPrime = std::max(plan.largestPrime, prime);
    // An unprimed block resets the dictionary, so the count restarts with its own bytes. Blocks of
    // 4, 4 and 2 bytes that ask for 6 get 0, 4 and 6.
    sinceReset = (prime == 0 ? 0 : sinceReset) + block.size;
  }
  return plan;
}

unsigned WorkerCount(size_t blockCount, unsigned threads) {
  return static_cast<unsigned>(std::clamp<size_t>(std::min<size_t>(threads, blockCount), 1, kMaxThreads));
}

size_t BlocksInFlight(size_t blockCount, unsigned threads) {
  // 3 blocks on 2 threads give 3, not 4; no blocks give 0, though WorkerCount still returns 1.
  return std::min(size_t{WorkerCount(blockCount, threads)} * kBlocksInFlightPerWorker, blockCount);
}

unsigned MatchFinderThreads(unsigned threads) { return threads >= 2 ? 2 : 1; }

}  // namespace lfencoder
