/* Figures of the virtual K60F on the board's flash image, the core running
   as fast as the host allows (not held to wall time):
   - start-up to the first prompt, in emulated time;
   - the shell's FAT benchmark (100 kB written, read, copied), as the
     firmware measures it with its own tick, against the design ceiling of
     single-block transfers with 1 ms completion polling (about 500 kB/s);
   - the emulator's speed: emulated core MHz per host second;
   - the idle board held to wall time by orvanel-vk60f's pacer (a core more
     than 2 ms ahead waits, one behind catches up, more than 50 ms behind is
     let go): the kernel's tick against wall time, and the host processor it
     takes.
   Usage: bench_vk60f [IMAGE] (default: $ORVANEL_K60F_IMAGE or build-k60f's;
   options of other benchmarks are ignored). */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>
#include <thread>

#include <unistd.h>

#include "BuildTree.h"
#include "CardFile.h"
#include "Core.h"
#include "FirmwareSymbols.h"
#include "Image.h"
#include "Peripherals.h"
#include "SimCardImage.h"
#include "WallPacer.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
  vk60f::Core core{[](const std::string &s) { std::fprintf(stderr, "vk60f: %s\n", s.c_str()); }};
  vk60f::Peripherals periph{core};
  std::string out;

  /* Runs until the serial output ends with `marker` or emulated time passes
     `limitNs`; false on a halt or the limit. */
  bool RunUntil(const std::string &marker, uint64_t limitNs) {
    while (core.Halted() == vk60f::HaltKind::None && core.Nanoseconds() < limitNs) {
      core.Run(100000);
      if (out.size() >= marker.size() &&
          out.compare(out.size() - marker.size(), marker.size(), marker) == 0)
        return true;
    }
    return false;
  }
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double ProcessSeconds() { return double(std::clock()) / CLOCKS_PER_SEC; }

/* The idle board for WALL seconds, paced by orvanel-vk60f's pacer: the
   kernel's ticks (100 a second) against wall time, and the host processor
   time it took against wall time. False when the image has no tick count. */
bool IdleHeldToWallTime(Run &r, const vk60f::Image &image, double wall, double *tickRatio,
                        double *cpuShare) {
  uint32_t tick0 = 0, tick1 = 0;
  if (!vk60f::ReadFirmware(r.core, image, vk60f::kTickCount, &tick0))
    return false;
  const auto start = Clock::now();
  const double cpu0 = ProcessSeconds();
  vk60f::WallPacer pacer(r.core);
  while (Clock::now() - start < std::chrono::duration<double>(wall) &&
         r.core.Halted() == vk60f::HaltKind::None) {
    if (pacer.Ahead()) {
      std::this_thread::sleep_until(pacer.Due());
      continue;
    }
    pacer.LetGoIfBehind();
    vk60f::WallPacer::RunMillisecond(r.core, [] {});
  }
  const double spent = Seconds(Clock::now() - start);
  if (!vk60f::ReadFirmware(r.core, image, vk60f::kTickCount, &tick1))
    return false;
  *tickRatio = double(tick1 - tick0) / 100.0 / spent;
  *cpuShare = (ProcessSeconds() - cpu0) / spent;
  return true;
}

} // namespace

int main(int argc, char **argv) {
  // Options of the other benchmarks (bench.sh passes them to all) are not images.
  const bool given = argc > 1 && argv[1][0] != '-';
  const std::string imagePath = given ? argv[1] : sim::K60fImage();
  vk60f::Image image;
  std::string error;
  if (!vk60f::LoadImage(imagePath, &image, &error)) {
    std::fprintf(stderr, "bench_vk60f: %s (./run.sh --board k60f builds the image)\n",
                 error.c_str());
    return 1;
  }
  // A fresh 64 MiB card, formatted as the boards format a new one.
  char dir[] = "/tmp/bench-vk60f-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    std::perror("bench_vk60f: mkdtemp");
    return 1;
  }
  const std::string cardPath = std::string(dir) + "/card.img";
  simboard::CardLock lock;
  if (simboard::ClaimCardImage(cardPath, false, &lock, &error) != simboard::CardClaim::Ok) {
    std::fprintf(stderr, "bench_vk60f: %s\n", error.c_str());
    return 1;
  }
  simsd::CardConfig config;
  auto store = simsd::OpenCardFile(cardPath, simsd::CardKind::Auto, {}, &config, &error);
  if (!store) {
    std::fprintf(stderr, "bench_vk60f: %s\n", error.c_str());
    return 1;
  }

  Run r;
  r.periph.LoadCard(std::move(store), config);
  r.periph.InsertCard();
  for (vk60f::Device *d : r.periph.Devices()) {
    if (!r.core.AddDevice(*d, &error)) {
      std::fprintf(stderr, "bench_vk60f: %s\n", error.c_str());
      return 1;
    }
  }
  r.core.SetClocks([&] { return r.periph.CoreHz(); }, [&] { return r.periph.BusHz(); });
  r.core.SetModelReset([&] { r.periph.Reset(); });
  r.periph.SetUartSink([&](uint8_t c) { r.out += char(c); });
  if (!r.core.Load(image, &error)) {
    std::fprintf(stderr, "bench_vk60f: %s\n", error.c_str());
    return 1;
  }

  const auto t0 = Clock::now();
  if (!r.RunUntil("CMD> ", 20'000'000'000ull)) {
    std::fprintf(stderr, "bench_vk60f: no prompt: %s\n", r.core.HaltReason().c_str());
    return 1;
  }
  const double bootNs = double(r.core.Nanoseconds());
  std::printf("virtual K60F, image %s\n", imagePath.c_str());
  std::printf("start-up to the first prompt: %.1f ms emulated (core at %.1f MHz, bus %.1f MHz)\n",
              bootNs / 1e6, r.periph.CoreHz() / 1e6, r.periph.BusHz() / 1e6);

  r.out.clear();
  const std::string cmd = "FAT1 benchmark\r";
  r.periph.UartSend(reinterpret_cast<const uint8_t *>(cmd.data()), cmd.size());
  const uint64_t benchFrom = r.core.Nanoseconds();
  if (!r.RunUntil("done!\r\n\r\nCMD> ", benchFrom + 120'000'000'000ull)) {
    std::fprintf(stderr, "bench_vk60f: the benchmark did not finish: %s\n%s\n",
                 r.core.HaltReason().c_str(), r.out.c_str());
    return 1;
  }
  const double benchNs = double(r.core.Nanoseconds() - benchFrom);
  const double hostS = Seconds(Clock::now() - t0);
  std::printf("FAT benchmark (the firmware's own figures, emulated time; design ceiling "
              "about 500 kB/s):\n");
  const std::regex line(R"(([0-9]+) ms for (writing|reading|copy) \(([0-9]+) kB/s\))");
  for (std::sregex_iterator it(r.out.begin(), r.out.end(), line), end; it != end; ++it) {
    const double kbs = std::stod((*it)[3]);
    std::printf("  %-8s %5s ms  %4.0f kB/s  (%.2f of the ceiling)\n", (*it)[2].str().c_str(),
                (*it)[1].str().c_str(), kbs, kbs / 500.0);
  }
  std::printf("  the whole command: %.0f ms emulated\n", benchNs / 1e6);
  const double emulatedS = double(r.core.Nanoseconds()) / 1e9;
  std::printf("emulator: %.0f M instructions and %.2f s emulated in %.2f s of host time: "
              "%.0f emulated MHz (instructions) per host second (the part runs at %.0f MHz: "
              "%.2fx real time)\n",
              double(r.core.Instructions()) / 1e6, emulatedS, hostS,
              double(r.core.Instructions()) / 1e6 / hostS, r.periph.CoreHz() / 1e6,
              emulatedS / hostS);

  // Idle at the prompt: flat out, then held to wall time.
  const double idleFrom = double(r.core.Nanoseconds());
  const auto idle0 = Clock::now();
  r.RunUntil("never printed", r.core.Nanoseconds() + 2'000'000'000ull);
  const double idleHost = Seconds(Clock::now() - idle0);
  std::printf("idle, flat out: %.2f s emulated in %.2f s of host time (%.1fx real time)\n",
              (double(r.core.Nanoseconds()) - idleFrom) / 1e9, idleHost,
              (double(r.core.Nanoseconds()) - idleFrom) / 1e9 / idleHost);
  double tickRatio = 0, cpuShare = 0;
  if (IdleHeldToWallTime(r, image, 5.0, &tickRatio, &cpuShare))
    std::printf("idle, held to wall time for 5 s: the kernel's tick keeps %.1f %% of wall time, "
                "on %.1f %% of a host processor\n",
                100.0 * tickRatio, 100.0 * cpuShare);
  else
    std::printf("idle, held to wall time: the image has no kernel tick count to read\n");
  unlink(cardPath.c_str());
  rmdir(dir);
  return 0;
}
