// The streaming XML writer of the SAF-T files: libxml2's text writer with two spaces of indent per level,
// one element per line and LF line ends, feeding a sink as it goes (a file being written, or a text in
// memory), so that a file of any size is never held whole. Element values are escaped here, with the five
// entities and without the control characters the files may not carry, and handed to the writer as they are.
//
//   std::string texto;
//   EscritorSaft w([&](std::string_view b) { texto += b; });
//   w.abrir("Header");
//   w.elemento("AuditFileVersion", "1.01_01");
//   w.terminar();
//
// Not thread-safe: one writer is used by one thread. A failure of the sink (an exception it throws) stops
// the writer and comes out of the call that was writing; libxml2's own failures are thrown as Erro Msg.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vormali {

// The escaped form of an element value: "&", "<", ">", the double quote and the apostrophe as their five
// entities; characters below U+0020 other than TAB and LF are dropped (CR too); every other byte as it is.
std::string escapar_xml(std::string_view valor);

class EscritorSaft {
  public:
    using Saida = std::function<void(std::string_view)>;

    // Writes the XML declaration and opens the root `AuditFile` with its two namespace attributes.
    explicit EscritorSaft(Saida saida);
    ~EscritorSaft();
    EscritorSaft(const EscritorSaft&) = delete;
    EscritorSaft& operator=(const EscritorSaft&) = delete;

    // Opens a block on a line of its own, one level deeper than the block it is in.
    void abrir(const char* tag);
    // Closes the innermost open block (a block left empty still takes two lines).
    void fechar();
    // One element on one line: tag, escaped value, closing tag.
    void elemento(const char* tag, std::string_view valor);
    // Closes every open block and the root, and hands the last bytes to the sink.
    void terminar();
    // Bytes handed to the sink so far.
    uint64_t bytes() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> p_;
};

}  // namespace vormali
