#pragma once

// What the windows show beside a text, named without widgets, so that what decides them (the
// presenter) needs no widget library; ui/Style draws them.
namespace zelvo {

// What a colour says: the state dot, the component symbols, errors, the Disconnect fill.
enum class Tone
{
    neutral,
    positive,
    caution,
    critical
};

enum class Symbol
{
    eye,
    eyeSlash,
    lockFill,
    checkmarkCircleFill,
    xmarkCircleFill,
    circleDashed,
    minusCircle,
    power,
    stopCircle,
    gearshape
};

} // namespace zelvo
