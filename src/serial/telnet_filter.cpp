#include <array>
#include <cstdint>

#include "serial/serial.h"

namespace wb {

namespace {

constexpr unsigned char kIac = 255, kSb = 250, kSe = 240, kWill = 251;

enum State : uint8_t { Data, Command, Option, Sub, SubCommand, kStates };
enum ByteClass : uint8_t { Plain, Iac, Sb, Se, Negotiation, OtherCommand, kClasses };
enum Action : uint8_t { Drop, Keep };

struct Step {
    Action action;
    State next;
};

ByteClass classify(unsigned char b) {
    if (b == kIac) return Iac;
    if (b == kSb) return Sb;
    if (b == kSe) return Se;
    if (b >= kWill) return Negotiation;  // WILL WONT DO DONT, followed by an option byte
    if (b > kSe) return OtherCommand;    // NOP, DM, BRK, IP, AO, AYT, EC, EL, GA
    return Plain;
}

// {state, byte class} -> what happens to the byte and the next state.
// Command: the byte after IAC. SubCommand: the byte after IAC inside a
// subnegotiation; anything but SE or IAC there ends the subnegotiation and
// counts as a command of its own, so a peer that forgets SE loses no keys.
constexpr std::array<std::array<Step, kClasses>, kStates> kTable = {{
    //           Plain          Iac               Sb              Se             Negotiation
    //           OtherCommand
    /* Data */ {
        {{Keep, Data}, {Drop, Command}, {Keep, Data}, {Keep, Data}, {Keep, Data}, {Keep, Data}}},
    /* Command */
    {{{Keep, Data}, {Keep, Data}, {Drop, Sub}, {Drop, Data}, {Drop, Option}, {Drop, Data}}},
    /* Option */
    {{{Drop, Data}, {Drop, Data}, {Drop, Data}, {Drop, Data}, {Drop, Data}, {Drop, Data}}},
    /* Sub */
    {{{Drop, Sub}, {Drop, SubCommand}, {Drop, Sub}, {Drop, Sub}, {Drop, Sub}, {Drop, Sub}}},
    /* SubCommand */
    {{{Keep, Data}, {Drop, Sub}, {Drop, Sub}, {Drop, Data}, {Drop, Option}, {Drop, Data}}},
}};

}  // namespace

std::string TelnetFilter::filterInput(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (state_ == Sub || state_ == SubCommand) {
            if (++subnegotiationLength_ > kSubnegotiationLimit) state_ = Data;
        } else {
            subnegotiationLength_ = 0;
        }
        const Step& step = kTable[static_cast<size_t>(state_)][classify(b)];
        if (step.action == Keep) out += c;
        state_ = step.next;
    }
    return out;
}

std::string TelnetFilter::escapeOutput(std::string_view bytes) {
    std::string out;
    appendEscaped(out, bytes);
    return out;
}

void TelnetFilter::appendEscaped(std::string& out, std::string_view bytes) {
    for (char c : bytes) {
        out += c;
        if (static_cast<unsigned char>(c) == kIac) out += c;
    }
}

}  // namespace wb
