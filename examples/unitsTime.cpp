// Converts units and times as an animation program does: lengths and angles between unit systems,
// the user's display unit beside the library's internal one, and animation time in ticks
// (6000 a second, so that every common frame rate is a whole number of ticks) shown as frames and
// as SMPTE text.
//   unitsTime
#include <foundation/foundation.h>

#include <cstdio>

int main() {
    // A length and an angle, each converted between two named units.
    const Tlinear door(2.1, Tunit::kMeter);
    std::printf("a 2.1 m door is %g ft\n", door.value(Tunit::kFoot));
    const Tangle tilt(30, TangleUnit::kDegrees);
    std::printf("a 30 degree tilt is %.6f rad\n", tilt.value(TangleUnit::kRadians));

    // Units by the names a user types (short or long names, as the tool takes them).
    Tunit inch;
    if (TunitNames::setFromName(Tstring("in"), inch))
        std::printf("12.7 mm is %g in\n",
                    Tlinear(12.7, Tunit::kMilliMeter).value(inch.currentUnit()));

    // The user's display unit: values are kept internally (centimetres) and shown in the UI unit.
    const Tunit::TunitSystem previous = Tunit::ui();
    Tunit::setUI(Tunit::kInch); // fires the "linearUnitChanged" trigger for the program's views
    std::printf("100 cm shows as %g in the UI unit (inches)\n", Tunit::internalToUI(100.0));
    Tunit::setUI(previous);

    // Animation time: 2.5 s at 24 frames a second is frame 60, and 15000 ticks.
    const TanimTime shot(2.5, kTimeSeconds);
    std::printf("2.5 s = %d ticks = frame %g at 24 fps = frame %g at 25 fps\n", shot.inTicks(),
                shot.valueInThisUnit(kTimeFrames24), shot.valueInThisUnit(kTimeFrames25));

    // SMPTE text HH:MM:SS:FF at a chosen rate; drop-frame NTSC text separates the frames with
    // ';'. The rate is an argument: nothing process-wide changes.
    const TanimTime late(3725.5, kTimeSeconds); // 1 h 2 min 5 s and half a second
    std::printf("3725.5 s at 24 fps is %s\n", *late.valueInSmpteUnit(kTimeFrames24));
    const TanimTime tenMinutes(17982, kTimeFrames2997Drop); // frame 17982 at 29.97 fps
    std::printf("frame 17982 at 29.97 fps drop-frame is %s\n",
                *tenMinutes.valueInSmpteUnit(kTimeFrames2997Drop));
    return 0;
}
