// The SAF-T writer over libxml2's xmlTextWriter: an output buffer whose write callback hands each chunk to
// the sink, the escaping of values, and the empty block written on two lines.
#include "services/saft/escritor.hpp"

#include <libxml/parser.h>
#include <libxml/xmlwriter.h>

#include <exception>
#include <mutex>
#include <vector>

#include "core/erro.hpp"

namespace vormali {

namespace {

const xmlChar* x(const char* s) {
    return reinterpret_cast<const xmlChar*>(s);
}

}  // namespace

namespace {

// Appends the escaped value to `r`.
void escapar_em(std::string& r, std::string_view valor) {
    for (char ch : valor) {
        switch (ch) {
            case '&':
                r += "&amp;";
                break;
            case '<':
                r += "&lt;";
                break;
            case '>':
                r += "&gt;";
                break;
            case '"':
                r += "&quot;";
                break;
            case '\'':
                r += "&apos;";
                break;
            default:
                if (static_cast<unsigned char>(ch) < 0x20 && ch != '\t' && ch != '\n') break;
                r += ch;
        }
    }
}

}  // namespace

std::string escapar_xml(std::string_view valor) {
    std::string r;
    r.reserve(valor.size());
    escapar_em(r, valor);
    return r;
}

struct EscritorSaft::Impl {
    Saida saida;
    xmlTextWriterPtr w = nullptr;
    std::exception_ptr falha;
    bool parado = false;
    uint64_t bytes = 0;
    std::vector<bool> com_filhos;  // per open block below the root: whether anything was written in it
    std::string valor;             // the escaped value, reused

    static int escrever(void* ctx, const char* b, int n) {
        auto* p = static_cast<Impl*>(ctx);
        if (p->falha) return -1;
        if (p->parado) return n;  // an abandoned file: what was still buffered is dropped
        try {
            p->saida(std::string_view(b, static_cast<size_t>(n)));
            p->bytes += static_cast<uint64_t>(n);
            return n;
        } catch (...) {
            p->falha = std::current_exception();
            return -1;
        }
    }
    static int fechar_saida(void*) { return 0; }

    void verificar(int r) {
        if (falha) std::rethrow_exception(falha);
        if (r < 0) throw Erro::msg("Não foi possível escrever o ficheiro XML.");
    }
    void marcar_filho() {
        if (!com_filhos.empty()) com_filhos.back() = true;
    }
};

EscritorSaft::EscritorSaft(Saida saida) : p_(std::make_unique<Impl>()) {
    static std::once_flag iniciado;
    std::call_once(iniciado, [] { xmlInitParser(); });
    p_->saida = std::move(saida);
    xmlOutputBufferPtr ob = xmlOutputBufferCreateIO(&Impl::escrever, &Impl::fechar_saida, p_.get(), nullptr);
    if (!ob) throw Erro::msg("Não foi possível escrever o ficheiro XML.");
    p_->w = xmlNewTextWriter(ob);  // owns the buffer from here on
    if (!p_->w) {
        xmlOutputBufferClose(ob);
        throw Erro::msg("Não foi possível escrever o ficheiro XML.");
    }
    p_->verificar(xmlTextWriterSetIndent(p_->w, 1));
    p_->verificar(xmlTextWriterSetIndentString(p_->w, x("  ")));
    p_->verificar(xmlTextWriterStartDocument(p_->w, "1.0", "UTF-8", nullptr));
    p_->verificar(xmlTextWriterStartElement(p_->w, x("AuditFile")));
    p_->verificar(
        xmlTextWriterWriteAttribute(p_->w, x("xmlns"), x("urn:OECD:StandardAuditFile-Tax:AO_1.01_01")));
    p_->verificar(
        xmlTextWriterWriteAttribute(p_->w, x("xmlns:xsi"), x("http://www.w3.org/2001/XMLSchema-instance")));
    p_->com_filhos.push_back(false);
}

EscritorSaft::~EscritorSaft() {
    p_->parado = true;
    xmlFreeTextWriter(p_->w);
}

void EscritorSaft::abrir(const char* tag) {
    p_->marcar_filho();
    p_->verificar(xmlTextWriterStartElement(p_->w, x(tag)));
    p_->com_filhos.push_back(false);
}

void EscritorSaft::fechar() {
    if (p_->com_filhos.size() <= 1) return;  // the root is closed by terminar()
    if (!p_->com_filhos.back()) {
        // An empty block keeps its closing tag on a line of its own, at the block's indent.
        const std::string quebra = "\n" + std::string(2 * (p_->com_filhos.size() - 1), ' ');
        p_->verificar(xmlTextWriterWriteRawLen(p_->w, x(quebra.c_str()), static_cast<int>(quebra.size())));
    }
    p_->com_filhos.pop_back();
    p_->verificar(xmlTextWriterFullEndElement(p_->w));
}

void EscritorSaft::elemento(const char* tag, std::string_view valor) {
    p_->marcar_filho();
    p_->verificar(xmlTextWriterStartElement(p_->w, x(tag)));
    if (!valor.empty()) {
        p_->valor.clear();
        escapar_em(p_->valor, valor);
        if (!p_->valor.empty())
            p_->verificar(xmlTextWriterWriteRawLen(p_->w, reinterpret_cast<const xmlChar*>(p_->valor.data()),
                                                   static_cast<int>(p_->valor.size())));
    }
    p_->verificar(xmlTextWriterFullEndElement(p_->w));
}

void EscritorSaft::terminar() {
    while (p_->com_filhos.size() > 1)
        fechar();
    p_->verificar(xmlTextWriterEndDocument(p_->w));
    p_->verificar(xmlTextWriterFlush(p_->w));
}

uint64_t EscritorSaft::bytes() const {
    return p_->bytes;
}

}  // namespace vormali
