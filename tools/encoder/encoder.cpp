/*
 * Encodes an input as one LZMA2 stream, with worker threads compressing blocks while the calling
 * thread does the reading and writing. EncodeStream plans the blocks, fills a Job for each and
 * queues it in the Pipeline; RunWorker takes jobs from the queue, encodes them and marks them
 * done. Blocks may finish in any order, but the calling thread waits for the oldest one, so the
 * output keeps stream order. The Pipeline's mutex guards the queue and the jobs' results, and the
 * workers must be joined before the jobs and the Pipeline go away.
 */
#include "tools/encoder/encoder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "lzma2/dict_prop.h"
#include "tools/encoder/block_encoder.h"

namespace lfencoder {

namespace {

// The longest wait for a block before progress is reported again.
constexpr auto kProgressInterval = std::chrono::milliseconds(200);

// One block on its way through the pipeline. The calling thread fills it before queueing it, then
// leaves the output and results alone until it has seen `done` under the mutex.
struct Job {
  InputBuffer input;  // the priming bytes, then the block's bytes
  size_t primeSize = 0;
  BlockSettings settings;
  std::vector<uint8_t> output;
  bool done = false;
  bool ok = false;
  std::string error;
};

// The blocks waiting for a worker and the ones being encoded or written, in stream order.
struct Pipeline {
  // Guards `waiting` and `closing`, and the `done`, `ok` and `error` of queued jobs.
  std::mutex mutex;
  std::condition_variable workReady;  // a block waits for a worker, or the workers must end
  std::condition_variable jobDone;    // a worker finished a block
  // Not owned: the jobs belong to EncodeStream's inFlight, which keeps each one until it is done
  // or the workers have ended.
  std::deque<Job*> waiting;
  bool closing = false;
  // Atomic because workers read it without the mutex; once set, jobs taken later are not encoded.
  std::atomic<bool> failed{false};
  std::atomic<uint64_t> encoded{0};
};

// Runs until the pipeline is closing and the queue is empty. Jobs still queued at closing are
// taken too, and each job taken is marked done even when it is skipped, since writeOldest would
// otherwise wait for it forever.
void RunWorker(Pipeline& pipeline) {
  BlockEncoder encoder;
  for (;;) {
    Job* job = nullptr;
    {
      std::unique_lock<std::mutex> lock(pipeline.mutex);
      pipeline.workReady.wait(lock, [&] { return pipeline.closing || !pipeline.waiting.empty(); });
      if (pipeline.waiting.empty()) {
        return;
      }
      job = pipeline.waiting.front();
      pipeline.waiting.pop_front();
    }
    bool ok = false;
    std::string error;
    if (pipeline.failed.load()) {
      error = "stopped";
    } else {
      try {
        ok = encoder.Encode(job->input.data() + job->primeSize, job->input.size() - job->primeSize, job->primeSize,
                            job->settings, job->output, pipeline.encoded, error);
      } catch (const std::bad_alloc&) {
        error = "out of memory";
      }
    }
    if (!ok) {
      pipeline.failed.store(true);
    }
    {
      // The results are set under the mutex, so a caller that sees `done` there also sees the
      // finished output.
      std::lock_guard<std::mutex> lock(pipeline.mutex);
      job->ok = ok;
      job->error = std::move(error);
      job->done = true;
    }
    pipeline.jobDone.notify_all();
  }
}

// Keeps the last `keep` bytes of the input in `history` after `size` more bytes at `data`.
void KeepTail(std::vector<uint8_t>& history, const uint8_t* data, size_t size, size_t keep) {
  if (size >= keep) {
    history.assign(data + (size - keep), data + size);
    return;
  }
  // Drops just enough old bytes to make room: with keep 6, 4 bytes held and 4 new ones, 2 are
  // dropped and 6 remain.
  const size_t drop = history.size() + size > keep ? history.size() + size - keep : 0;
  history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(drop));
  history.insert(history.end(), data, data + size);
}

}  // namespace

unsigned DefaultThreadCount() {
  // The library may return 0 when it cannot tell; that becomes 1.
  const unsigned count = std::thread::hardware_concurrency();
  return std::clamp(count, 1u, kMaxThreads);
}

// Returns false with `error` set on failure, when earlier blocks may already have been written. An
// empty input has no blocks and gives just the closing 0x00.
bool EncodeStream(uint64_t inputSize, const InputReader& read, const OutputWriter& write, const EncoderOptions& options,
                  const ProgressReporter& progress, std::string& error) {
  if (options.preset > kMaxPreset) {
    error = "preset must be 0 to " + std::to_string(kMaxPreset);
    return false;
  }
  if (options.dictProp > kLzma2MaxDictProp) {
    error = "dictionary property must be 0 to 40";
    return false;
  }
  if (options.threads < 1 || options.threads > kMaxThreads) {
    error = "threads must be 1 to 256";
    return false;
  }
  const BlockPlan plan = PlanEncoding(inputSize, options.layout, Lzma2Dec_DictSize(options.dictProp));
  const std::vector<Block>& layout = plan.blocks;
  if (!CheckLayout(layout, inputSize, error)) {
    return false;
  }
  for (const Block& block : layout) {
    // Limits what the size_t casts and the ptrdiff_t offsets below must hold; with a 32-bit size_t
    // that is just under 2 GiB.
    if (block.size + block.primeSize > SIZE_MAX / 2) {
      error = "block too large for this system";
      return false;
    }
  }
  const size_t keep = static_cast<size_t>(plan.largestPrime);

  Pipeline pipeline;
  std::vector<std::thread> workers;
  const unsigned workerCount = WorkerCount(layout.size(), options.threads);
  const size_t maxInFlight = BlocksInFlight(layout.size(), options.threads);
  std::deque<std::unique_ptr<Job>> inFlight;  // in stream order
  std::vector<uint8_t> history;
  bool ok = true;

  const auto report = [&] {
    if (progress) {
      progress(pipeline.encoded.load(std::memory_order_relaxed), inputSize);
    }
  };
  // Waits for the oldest block, writes it and lets it go.
  const auto writeOldest = [&]() -> bool {
    Job& job = *inFlight.front();
    {
      std::unique_lock<std::mutex> lock(pipeline.mutex);
      // A wake-up may be for a later block, so `done` is checked again each time. The mutex is
      // released around the report so that a slow callback does not hold up the workers.
      while (!job.done) {
        if (pipeline.jobDone.wait_for(lock, kProgressInterval) == std::cv_status::timeout) {
          lock.unlock();
          report();
          lock.lock();
        }
      }
    }
    const bool written = job.ok && write(job.output.data(), job.output.size(), error);
    if (!job.ok && error.empty()) {
      error = job.error;
    }
    // Destroys the job and frees its buffers, so `job` must not be used after this.
    inFlight.pop_front();
    return written;
  };
  const auto stop = [&] {
    pipeline.failed.store(true);
    {
      // Set under the mutex, or a worker that has just found nothing to do could miss the
      // notification and sleep on, and the join would never return.
      std::lock_guard<std::mutex> lock(pipeline.mutex);
      pipeline.closing = true;
    }
    pipeline.workReady.notify_all();
    for (std::thread& worker : workers) {
      worker.join();
    }
  };

  try {
    for (unsigned i = 0; i < workerCount; ++i) {
      workers.emplace_back(RunWorker, std::ref(pipeline));
    }
    for (size_t i = 0; ok && i < layout.size(); ++i) {
      // Bounds memory: the next block is read only after an older one has been written and freed.
      while (ok && inFlight.size() >= maxInFlight) {
        ok = writeOldest();
      }
      if (!ok) {
        break;
      }
      auto job = std::make_unique<Job>();
      job->primeSize = static_cast<size_t>(plan.primeSizes[i]);
      job->settings.level = options.preset;
      job->settings.extreme = options.extreme;
      job->settings.matchFinderThreads = MatchFinderThreads(options.threads);
      job->settings.dictSize = plan.dictSizes[i];
      const size_t size = static_cast<size_t>(layout[i].size);
      if (!job->input.Allocate(job->primeSize + size)) {
        error = "out of memory";
        ok = false;
        break;
      }
      // The history is long enough: it holds the last `keep` bytes read, or all of them if fewer,
      // and the priming exceeds neither.
      std::copy(history.end() - static_cast<std::ptrdiff_t>(job->primeSize), history.end(), job->input.data());
      if (!read(job->input.data() + job->primeSize, size, error)) {
        ok = false;
        break;
      }
      // Must follow the copy above, which still needs the bytes from before this block.
      KeepTail(history, job->input.data() + job->primeSize, size, keep);
      {
        std::lock_guard<std::mutex> lock(pipeline.mutex);
        pipeline.waiting.push_back(job.get());
      }
      inFlight.push_back(std::move(job));
      pipeline.workReady.notify_one();
    }
    while (ok && !inFlight.empty()) {
      ok = writeOldest();
    }
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    ok = false;
  } catch (const std::system_error& e) {
    // Workers started before the failure are joined by stop() below.
    error = std::string("cannot start a worker thread: ") + e.what();
    ok = false;
  }
  stop();  // the workers drop what is left once the pipeline has failed
  if (!ok) {
    return false;
  }
  const uint8_t end = 0x00;
  if (!write(&end, 1, error)) {
    return false;
  }
  // Timed reports come only from long waits, so a quick run gets its only report here.
  report();
  return true;
}

// Appends to `out` without clearing it, so a failure can leave part of the stream there.
bool EncodeBuffer(const uint8_t* data, size_t size, const EncoderOptions& options, std::vector<uint8_t>& out,
                  std::string& error) {
  size_t position = 0;
  // No bounds check is needed: the reads add up to `size`, as CheckLayout has made sure.
  const InputReader read = [&](uint8_t* buffer, size_t n, std::string&) {
    std::copy(data + position, data + position + n, buffer);
    position += n;
    return true;
  };
  const OutputWriter write = [&](const uint8_t* p, size_t n, std::string&) {
    out.insert(out.end(), p, p + n);
    return true;
  };
  return EncodeStream(size, read, write, options, nullptr, error);
}

}  // namespace lfencoder
