// A fake time source for the clock: while a FakeClock lives, microsecs()
// and xtim read its time, which only moves when the test moves it, and the
// time of day (UTL_wall_clock_now) reads its own, which moves with it and
// can also be stepped alone, as NTP or the user sets the system's time.
//
//   FakeClock clock;          // stands still until moved
//   clock.advance(0.3);       // 0.3 s later, on both clocks
//   clock.step_wall(-3600);   // the time of day set back an hour
//   xtim.xtim_update();
#pragma once

#include <cstdint>

class FakeClock
{
  public:
    // One at a time. Starts at or after the real time, on a whole second of
    // microsecs(), then stands still; also forgets xtim_update's run state.
    // The time of day starts at the real one.
    FakeClock();
    ~FakeClock(); // back to the real clocks
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    void advance(double seconds);
    void advance_us(std::uint64_t us);
    // The time of day alone jumps by seconds (either way); the clock that
    // never steps does not move.
    void step_wall(double seconds);
    std::uint64_t raw_us() const; // what the raw clock reads now
};
