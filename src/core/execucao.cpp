// The asynchronous runtime. Threads are made with pthread attributes so that the stack size and the name are
// the runtime's own; when the system refuses them, std::thread's defaults stand in.
#include "core/execucao.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstring>

namespace vormali {

namespace {

struct InicioFio {
    boost::asio::io_context* ctx;
    const char* nome;
};

void* correr_fio(void* arg) {
    std::unique_ptr<InicioFio> inicio(static_cast<InicioFio*>(arg));
    ::pthread_setname_np(::pthread_self(), inicio->nome);
    inicio->ctx->run();
    return nullptr;
}

}  // namespace

Execucao::Execucao(const OpcoesExecucao& opcoes) {
    guarda_trabalho_ = std::make_unique<Guarda>(trabalho_.get_executor());
    guarda_bloqueante_ = std::make_unique<Guarda>(bloqueante_.get_executor());
    std::size_t n = opcoes.trabalhadores ? opcoes.trabalhadores : std::thread::hardware_concurrency();
    if (n == 0) n = 1;
    std::size_t b = opcoes.bloqueantes ? opcoes.bloqueantes : std::max<std::size_t>(4, 2 * n);
    n_trabalhadores_ = n;
    arrancar_fios(trabalho_, n, kNomeTrabalhadores, opcoes.pilha);
    if (proprio_) arrancar_fios(bloqueante_, b, kNomeBloqueantes, opcoes.pilha);
    if (!proprio_) {
        // Some own threads may be running already; they keep running beside the default ones.
        for (std::size_t i = 0; i < n; ++i)
            fios_padrao_.emplace_back([this] { trabalho_.run(); });
        for (std::size_t i = 0; i < b; ++i)
            fios_padrao_.emplace_back([this] { bloqueante_.run(); });
    }
}

void Execucao::arrancar_fios(boost::asio::io_context& ctx, std::size_t n, const char* nome,
                             std::size_t pilha) {
    pthread_attr_t attr;
    int r = ::pthread_attr_init(&attr);
    if (r == 0) r = ::pthread_attr_setstacksize(&attr, pilha);
    for (std::size_t i = 0; r == 0 && i < n; ++i) {
        pthread_t fio;
        auto* inicio = new InicioFio{&ctx, nome};
        r = ::pthread_create(&fio, &attr, correr_fio, inicio);
        if (r == 0)
            fios_proprios_.push_back(fio);
        else
            delete inicio;
    }
    ::pthread_attr_destroy(&attr);
    if (r != 0) {
        proprio_ = false;
        erro_ = std::strerror(r);
    }
}

Execucao::~Execucao() {
    guarda_trabalho_.reset();
    guarda_bloqueante_.reset();
    trabalho_.stop();
    bloqueante_.stop();
    for (auto f : fios_proprios_)
        ::pthread_join(f, nullptr);
    for (auto& f : fios_padrao_)
        f.join();
}

std::unique_ptr<Execucao> criar_execucao(const OpcoesExecucao& opcoes) {
    auto e = std::make_unique<Execucao>(opcoes);
    if (!e->proprio())
        std::fprintf(stderr, "Runtime assíncrono por omissão (não foi possível criar o próprio: %s)\n",
                     e->erro_criacao().c_str());
    return e;
}

Execucao& execucao() {
    // Never destroyed: the runtime's threads end with the process.
    static Execucao* unica = criar_execucao({}).release();
    return *unica;
}

std::string nome_fio_atual() {
    char nome[32] = {};
    ::pthread_getname_np(::pthread_self(), nome, sizeof nome);
    return nome;
}

}  // namespace vormali
