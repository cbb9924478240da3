// The floor: what the machine needs to read a file of numbers (one a line)
// and rank them, as a plain program would, to measure the tool against.
// The file is mapped into memory and cut at line ends into T chunks; each
// thread counts its lines, then parses them with std::from_chars straight
// into its place in one array; then the (value, index) pairs are sorted by
// a plain parallel sort (each thread sorts a slice with std::sort, then
// each merges one range of values from every slice, the ranges cut at
// splitters sampled from the slices) and the ranks scattered from the
// sorted order. No checks beyond from_chars', no messages, no ties rule.
//
// Usage: vorbr_floor FILE [THREADS]   (default: one a core)
// Prints: n, then the seconds of reading, of ranking, and of both.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <queue>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

template <class Work>
void on_threads(int threads, const Work& work) {
  std::vector<std::thread> team;
  for (int t = 1; t < threads; ++t) team.emplace_back(work, t);
  work(0);
  for (auto& member : team) member.join();
}

using Pair = std::pair<double, int>;

// Sorts pairs[0, n) on `threads` threads into out.
void parallel_sort(Pair* pairs, std::size_t n, int threads, Pair* out) {
  const std::size_t slice = (n + threads - 1) / threads;
  auto first = [&](int s) { return std::min(n, slice * s); };
  on_threads(threads, [&](int t) { std::sort(pairs + first(t), pairs + first(t + 1)); });
  std::vector<Pair> sample;
  for (int s = 0; s < threads; ++s)
    for (int j = 0; j < threads; ++j)
      if (first(s) < first(s + 1))
        sample.push_back(pairs[first(s) + (first(s + 1) - first(s)) * j / threads]);
  std::sort(sample.begin(), sample.end());
  // Range t holds the pairs from splitter t - 1 (inclusive) to splitter t.
  std::vector<std::vector<std::size_t>> bound(threads + 1, std::vector<std::size_t>(threads));
  for (int s = 0; s < threads; ++s) {
    bound[0][s] = first(s);
    bound[threads][s] = first(s + 1);
  }
  for (int t = 1; t < threads; ++t)
    for (int s = 0; s < threads; ++s)
      bound[t][s] =
          static_cast<std::size_t>(std::lower_bound(pairs + first(s), pairs + first(s + 1),
                                                    sample[t * sample.size() / threads]) -
                                   pairs);
  std::vector<std::size_t> at(threads + 1, 0);
  for (int t = 0; t < threads; ++t) {
    at[t + 1] = at[t];
    for (int s = 0; s < threads; ++s) at[t + 1] += bound[t + 1][s] - bound[t][s];
  }
  on_threads(threads, [&](int t) {
    using Head = std::pair<Pair, int>;  // a slice's next pair, and the slice
    std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heads;
    std::vector<std::size_t> next(bound[t]);
    for (int s = 0; s < threads; ++s)
      if (next[s] < bound[t + 1][s]) heads.push({pairs[next[s]], s});
    Pair* o = out + at[t];
    while (!heads.empty()) {
      const int s = heads.top().second;
      *o++ = heads.top().first;
      heads.pop();
      if (++next[s] < bound[t + 1][s]) heads.push({pairs[next[s]], s});
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vorbr_floor FILE [THREADS]\n");
    return 2;
  }
  const int threads = argc > 2
                          ? std::max(1, std::atoi(argv[2]))
                          : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const auto start = Clock::now();
  const int fd = open(argv[1], O_RDONLY);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || st.st_size == 0) {
    std::perror(argv[1]);
    return 2;
  }
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  const char* text = static_cast<const char*>(mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0));
  if (text == MAP_FAILED) {
    std::perror("mmap");
    return 2;
  }

  // Chunks cut after a line end.
  std::vector<std::size_t> cut(static_cast<std::size_t>(threads) + 1, size);
  cut[0] = 0;
  for (int t = 1; t < threads; ++t) {
    std::size_t at = std::max(cut[t - 1], size / threads * t);
    const void* nl = at < size ? std::memchr(text + at, '\n', size - at) : nullptr;
    cut[t] = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text) + 1 : size;
  }
  std::vector<std::size_t> lines(static_cast<std::size_t>(threads) + 1, 0);
  on_threads(threads, [&](int t) {
    const std::size_t a = cut[t], b = cut[t + 1];
    lines[t + 1] = static_cast<std::size_t>(std::count(text + a, text + b, '\n')) +
                   (b > a && text[b - 1] != '\n' ? 1 : 0);
  });
  for (int t = 1; t <= threads; ++t) lines[t] += lines[t - 1];
  const std::size_t n = lines[threads];
  const auto x = std::make_unique_for_overwrite<double[]>(n);
  on_threads(threads, [&](int t) {
    const char* p = text + cut[t];
    const char* const end = text + cut[t + 1];
    double* out = x.get() + lines[t];
    while (p < end) {
      const auto [next, ec] = std::from_chars(p, end, *out);
      if (ec != std::errc()) {
        std::fprintf(stderr, "not a number at byte %zu\n", static_cast<std::size_t>(p - text));
        std::exit(2);
      }
      ++out;
      p = next + 1;  // past the line end
    }
  });
  const double read = since(start);

  const auto rank_start = Clock::now();
  const auto pairs = std::make_unique_for_overwrite<Pair[]>(n);
  const auto sorted = std::make_unique_for_overwrite<Pair[]>(n);
  const auto rank = std::make_unique_for_overwrite<int[]>(n);
  on_threads(threads, [&](int t) {
    for (std::size_t i = n / threads * t; i < (t + 1 == threads ? n : n / threads * (t + 1)); ++i)
      pairs[i] = {x[i], static_cast<int>(i)};
  });
  parallel_sort(pairs.get(), n, threads, sorted.get());
  on_threads(threads, [&](int t) {
    for (std::size_t r = n / threads * t; r < (t + 1 == threads ? n : n / threads * (t + 1)); ++r)
      rank[sorted[r].second] = static_cast<int>(r) + 1;
  });
  const double ranking = since(rank_start);
  // Something of the result must be used, so that none of it is left out.
  long long check = 0;
  for (std::size_t i = 0; i < n; i += 4096) check += rank[i];
  std::printf("n %zu read %.4f rank %.4f total %.4f check %lld\n", n, read, ranking, since(start),
              check);
  munmap(const_cast<char*>(text), size);
  close(fd);
  return 0;
}
