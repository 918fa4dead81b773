// The telnet protocol on the caller's line (with libtelnet): a pure byte filter, and a line that
// speaks it on top of another.
#include "platform/telnet.h"

#include <libtelnet.h>

#include "platform/serial_filter.h"

namespace platform {

// Where the peer's byte stream stands between two bytes. The filter reads the stream itself and
// hands libtelnet whole commands only, so the library never sees a data byte, a subnegotiation
// it would keep only part of, or the start of a compression the door never agreed to.
enum class WireState {
  Data,       // the caller's bytes
  Iac,        // after IAC
  Option,     // after IAC WILL/WONT/DO/DONT: the option follows
  SubOption,  // after IAC SB: the option follows
  Sub,        // inside a subnegotiation
  SubIac,     // after IAC inside a subnegotiation
};

struct TelnetFilter::State {
  telnet_t* T = nullptr;
  std::string* Wire = nullptr;  // where send events go during Send
  std::string Control;          // replies and requests produced outside Send
  bool AfterCr = false;         // the last data byte was a CR: a NUL or LF after it is part of it
  WireState In = WireState::Data;
  unsigned char Verb = 0;   // the WILL/WONT/DO/DONT whose option is awaited
  std::string Sub;          // the subnegotiation being gathered, from its IAC SB, escapes kept
  bool SubDropped = false;  // this subnegotiation is dropped whole at its IAC SE
  std::string TerminalType;
  bool TerminalTypeRefused = false;  // the client said WONT TTYPE
  int Cols = 0, Rows = 0;
};

namespace {

// What the door agrees to: it echoes, suppresses go-ahead both ways and sends and takes 8-bit data;
// it asks the client's terminal type and window size. Everything else is refused by libtelnet.
const telnet_telopt_t TELOPTS[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT}, {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},   {-1, 0, 0}};

// The most of one subnegotiation that is kept: a terminal type is at most 40 bytes and a window
// size 4 (8 escaped); anything longer is no answer to the door's questions and is dropped whole.
// Well below the 16 KiB libtelnet keeps, past which it would take the rest as data.
constexpr std::size_t SUB_MAX = 1024;

void AddData(TelnetFilter::State& s, char c, std::string& data) {
  // A telnet ENTER is CR NUL or CR LF; a raw-TCP client such as nc sends a lone LF.
  if (s.AfterCr) {
    s.AfterCr = false;
    if (c == '\0' || c == '\n') return;
  }
  if (c == '\r') {
    s.AfterCr = true;
  } else if (c == '\n') {
    c = '\r';
  }
  data.push_back(c);
}

// A whole command for libtelnet, which negotiates and answers.
void Command(TelnetFilter::State& s, const std::string& bytes) {
  telnet_recv(s.T, bytes.data(), bytes.size());
}

void KeepSub(TelnetFilter::State& s, const char* bytes, std::size_t n) {
  if (s.SubDropped) return;
  if (s.Sub.size() + n > SUB_MAX + 3) {  // 3: its IAC SB and option
    s.SubDropped = true;
    std::string().swap(s.Sub);
    return;
  }
  s.Sub.append(bytes, n);
}

// One byte of the peer's stream.
void Step(TelnetFilter::State& s, unsigned char b, std::string& data) {
  const char iac = static_cast<char>(TELNET_IAC);
  switch (s.In) {
    case WireState::Data:
      if (b == TELNET_IAC)
        s.In = WireState::Iac;
      else
        AddData(s, static_cast<char>(b), data);
      return;
    case WireState::Iac:
      s.In = WireState::Data;
      if (b == TELNET_IAC) {
        AddData(s, iac, data);
      } else if (b >= TELNET_WILL && b <= TELNET_DONT) {
        s.Verb = b;
        s.In = WireState::Option;
      } else if (b == TELNET_SB) {
        s.In = WireState::SubOption;
      } else {
        // NOP, AYT, break, a stray SE ...: no key, whatever libtelnet makes of it.
        Command(s, std::string{iac, static_cast<char>(b)});
      }
      return;
    case WireState::Option:
      // libtelnet reports no event for a refusal of what the door asked: it is noted here.
      if (s.Verb == TELNET_WONT && b == TELNET_TELOPT_TTYPE) s.TerminalTypeRefused = true;
      Command(s, std::string{iac, static_cast<char>(s.Verb), static_cast<char>(b)});
      s.In = WireState::Data;
      return;
    case WireState::SubOption:
      s.Sub = std::string{iac, static_cast<char>(TELNET_SB), static_cast<char>(b)};
      // The door never agrees to compression; a client that starts it anyway is not followed
      // (libtelnet would start inflating, and a failed inflation loses bytes mid-command).
      s.SubDropped = b == TELNET_TELOPT_COMPRESS2;
      s.In = WireState::Sub;
      return;
    case WireState::Sub:
      if (b == TELNET_IAC) {
        s.In = WireState::SubIac;
      } else {
        char c = static_cast<char>(b);
        KeepSub(s, &c, 1);
      }
      return;
    case WireState::SubIac:
      if (b == TELNET_IAC) {
        const char two[2] = {iac, iac};
        KeepSub(s, two, 2);
        s.In = WireState::Sub;
        return;
      }
      if (b == TELNET_SE && !s.SubDropped) Command(s, s.Sub + iac + static_cast<char>(TELNET_SE));
      std::string().swap(s.Sub);
      s.SubDropped = false;
      s.In = WireState::Data;
      // IAC and a command inside a subnegotiation breaks it off: it is dropped, and the command
      // is taken as one.
      if (b != TELNET_SE) {
        s.In = WireState::Iac;
        Step(s, b, data);
      }
      return;
  }
}

void OnEvent(telnet_t* t, telnet_event_t* ev, void* user) {
  auto& s = *static_cast<TelnetFilter::State*>(user);
  switch (ev->type) {
    case TELNET_EV_SEND:
      if (s.Wire)
        s.Wire->append(ev->data.buffer, ev->data.size);
      else
        s.Control.append(ev->data.buffer, ev->data.size);
      break;
    case TELNET_EV_WILL:
      if (ev->neg.telopt == TELNET_TELOPT_TTYPE) telnet_ttype_send(t);
      break;
    case TELNET_EV_TTYPE:
      if (ev->ttype.cmd == TELNET_TTYPE_IS && ev->ttype.name) s.TerminalType = ev->ttype.name;
      break;
    case TELNET_EV_SUBNEGOTIATION:
      if (ev->sub.telopt == TELNET_TELOPT_NAWS && ev->sub.size == 4) {
        const auto* b = reinterpret_cast<const unsigned char*>(ev->sub.buffer);
        s.Cols = b[0] << 8 | b[1];
        s.Rows = b[2] << 8 | b[3];
      }
      break;
    default:
      // Commands (IAC NOP, AYT, break ...), refused options, warnings and protocol errors carry no
      // key. Nor does a data event: libtelnet is only ever given whole commands, and the caller's
      // data comes from the filter's own reading of the stream.
      break;
  }
}

}  // namespace

TelnetFilter::TelnetFilter() : s_(std::make_unique<State>()) {
  s_->T = telnet_init(TELOPTS, OnEvent, 0, s_.get());
}

TelnetFilter::~TelnetFilter() {
  if (s_->T) telnet_free(s_->T);
}

void TelnetFilter::Start() {
  if (!s_->T) return;
  telnet_negotiate(s_->T, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(s_->T, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(s_->T, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(s_->T, TELNET_DO, TELNET_TELOPT_TTYPE);
  telnet_negotiate(s_->T, TELNET_DO, TELNET_TELOPT_NAWS);
}

void TelnetFilter::Receive(const std::uint8_t* bytes, std::size_t n, std::string& data) {
  if (!s_->T) return;
  for (std::size_t i = 0; i < n; ++i) Step(*s_, bytes[i], data);
}

void TelnetFilter::Send(const std::uint8_t* bytes, std::size_t n, std::string& wire) {
  if (!s_->T || n == 0) return;
  s_->Wire = &wire;
  telnet_send(s_->T, reinterpret_cast<const char*>(bytes), n);
  s_->Wire = nullptr;
}

std::string TelnetFilter::TakeControl() {
  std::string out;
  out.swap(s_->Control);
  return out;
}

std::string TelnetFilter::TerminalType() const { return s_->TerminalType; }
int TelnetFilter::Columns() const { return s_->Cols; }
int TelnetFilter::Rows() const { return s_->Rows; }
bool TelnetFilter::TerminalTypeRefused() const { return s_->TerminalTypeRefused; }

namespace {

// Protocol replies held for a peer that does not read them.
constexpr std::size_t PENDING_CONTROL_MAX = 64 * 1024;

// The door's bytes on the wire: 0xFF doubled, every other byte as it is.
const SerialFilter::WireForms& TelnetForms() {
  static const SerialFilter::WireForms forms = [] {
    SerialFilter::WireForms f = SerialFilter::AsTheyAre();
    f[0xFF] = "\xff\xff";
    return f;
  }();
  return forms;
}

// Telnet on top of a line. Reads hand on only the caller's data; writes double 0xFF. The
// protocol's own replies go out ahead of the next data in the same write, so a flush point is
// still one write. The door's requests wait for its first write and lead it: the client is then in
// character mode before its terminal sees what follows them (the character-set probe), and both
// questions are on their way in one round trip.
class TelnetLine : public SerialFilter {
 public:
  explicit TelnetLine(std::unique_ptr<SerialDevice> line) : SerialFilter(std::move(line)) {
    SetWireForms(&TelnetForms());
    filter_.Start();
    Ahead() = filter_.TakeControl();
  }

  long Read(std::uint8_t* buf, std::size_t n) override {
    // Data left over from a read larger than the caller's room comes first.
    // The filter never makes more data than it was given, so reading at most n leaves nothing
    // over that a poll of the descriptor would not show.
    if (data_.empty()) {
      std::uint8_t raw[1024];
      long r = Line().Read(raw, n < sizeof raw ? n : sizeof raw);
      if (r < 0) return -1;
      filter_.Receive(raw, static_cast<std::size_t>(r), data_);
      // A peer that keeps negotiating but reads none of the replies gets no more of them once
      // this many wait: it cannot fill the door's memory with them.
      std::string control = filter_.TakeControl();
      std::string& pending = Ahead();
      if (pending.size() + control.size() <= PENDING_CONTROL_MAX) pending += control;
      // Nothing may come between the two halves of a doubled 0xFF: after a half, the replies
      // wait for the next write, which finishes it first. Before the door's first write they
      // wait for it too, behind the requests.
      if (!pending.empty() && !MidForm() && wrote_) {
        long w = Line().Write(reinterpret_cast<const std::uint8_t*>(pending.data()), pending.size());
        if (w > 0) pending.erase(0, static_cast<std::size_t>(w));
      }
    }
    return HandOut(data_, buf, n);
  }

  long Write(const std::uint8_t* buf, std::size_t n) override {
    long taken = SerialFilter::Write(buf, n);
    if (n > 0 && taken >= 0) {
      if (!wrote_) askedAtMs_ = Clock().MonotonicMs();  // the requests lead the first write
      wrote_ = true;
    }
    return taken;
  }

  PeerTerminal Peer() override {
    PeerTerminal p;
    p.TypeAsked = true;
    p.Type = filter_.TerminalType();
    p.TypeRefused = filter_.TerminalTypeRefused();
    p.TypeAskedAtMs = askedAtMs_;
    p.Columns = filter_.Columns();
    p.Rows = filter_.Rows();
    return p;
  }

 private:
  TelnetFilter filter_;
  std::string data_;    // the caller's data not yet taken
  bool wrote_ = false;  // the door has written: replies need not wait for its data any more
  long long askedAtMs_ = -1;
};

}  // namespace

std::unique_ptr<SerialDevice> TelnetOver(std::unique_ptr<SerialDevice> line) {
  return std::make_unique<TelnetLine>(std::move(line));
}

}  // namespace platform
