// The desktop shell: GTK 3 windows with WebKitGTK 4.1 web views.
//
// The page reaches the shell through WebKit script-message handlers that answer with a reply ("rpc",
// "imprimir", "reiniciar" and the window operations "janela"); a small script injected before the page's own
// exposes them as `window.__VORMALI__`. Replies of "rpc" are produced on the runtime's worker threads and
// handed back to the main thread, which alone touches GTK and WebKit objects.
#include "shell/gtk/concha.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include "core/erro.hpp"
#include "core/erro_sistema.hpp"
#include "core/execucao.hpp"
#include "core/json.hpp"
#include "core/pedido_json.hpp"
#include "metodos/rotear.hpp"
#include "shell/configuracao.hpp"
#include "shell/embutidos.hpp"

namespace vormali {

namespace {

// Keeps one record per open window in Impl's map, by label, and gives its plain pointer to the
// signal handlers connected in criar; ao_destruir erases it when the GTK window goes. A page's
// call passes from the injected script to a channel handler, which checks it, does the work or
// hands it to the runtime, and settles the page's promise. At start, abrir_principal shows the
// window without its page, arrancar_em_fundo opens the state on a thread, and registar_estado
// publishes the state before asking for the page. correr_concha runs these steps in order and
// closes the state after the loop.
struct Janela {
    Concha::Impl* impl = nullptr;
    std::string rotulo;
    std::string caminho;  // of the page, under kOrigem
    GtkWidget* janela = nullptr;
    WebKitWebView* vista = nullptr;
    GtkWidget* aviso = nullptr;  // a notice over the page, hidden but while the start-up says something
    bool pedida = false;         // its page asked for
    // Set at the first finished load and not cleared afterwards, so ao_carregar also asks the view
    // whether a new load is going on.
    bool carregada = false;
    // Callbacks waiting for the next finished load; ao_mudar_carga empties the list and runs each
    // once.
    std::vector<std::function<void()>> ao_carregar;
};

// Asks for the page at most once per window: the flag makes a second call do nothing, where a
// reload would lose what the page holds.
void carregar_pagina(Janela& j) {
    if (j.pedida) return;
    j.pedida = true;
    const std::string uri = std::string(kOrigem) + "/" + j.caminho;
    webkit_web_view_load_uri(j.vista, uri.c_str());
}

// Only the embedded front end is ever shown in the windows.
bool endereco_proprio(const char* uri) {
    std::string_view u = uri ? uri : "";
    std::string_view base = "vormali://app/";
    return u.substr(0, base.size()) == base;
}

// Gives a page's value as JSON text. An undefined value, or one with no JSON form, becomes "null",
// so the caller has text to parse in each case.
std::string texto_json(JSCValue* v) {
    if (!v || jsc_value_is_undefined(v)) return "null";
    char* t = jsc_value_to_json(v, 0);
    std::string r = t ? t : "null";
    g_free(t);
    return r;
}

// Resolves the page's promise with a value built in the given script context. Text that yields no
// value is answered with null, so that the promise is still settled.
void responder_valor(WebKitScriptMessageReply* resposta, JSCContext* ctx, const std::string& valor_json) {
    JSCValue* v = jsc_value_new_from_json(ctx, valor_json.c_str());
    if (!v) v = jsc_value_new_null(ctx);
    webkit_script_message_reply_return_value(resposta, v);
    g_object_unref(v);
}

// Makes the page's promise reject with this text, where responder_valor makes it resolve.
void responder_erro(WebKitScriptMessageReply* resposta, const std::string& texto) {
    webkit_script_message_reply_return_error_message(resposta, texto.c_str());
}

// Answers a load under the shell's scheme from the embedded table. An exception in the lookup,
// damaged data included, ends in the same not-found error as an unknown path, since it must not
// pass through the C code that called this handler.
void servir_ficheiro(WebKitURISchemeRequest* pedido, gpointer) {
    const char* caminho = webkit_uri_scheme_request_get_path(pedido);
    std::optional<FicheiroWeb> f;
    try {
        f = ficheiro_embutido(caminho ? caminho : "");
    } catch (...) {
    }
    if (!f) {
        GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Ficheiro não encontrado.");
        webkit_uri_scheme_request_finish_error(pedido, e);
        g_error_free(e);
        return;
    }
    gsize n = f->conteudo.size();
    // g_malloc(0) returns null, so an empty file still gets one byte, while the length given to
    // the stream stays 0. The bytes are copied because f ends with this function and the stream is
    // read later; the stream frees its copy with g_free.
    gpointer dados = g_malloc(n ? n : 1);
    std::memcpy(dados, f->conteudo.data(), n);
    GInputStream* s = g_memory_input_stream_new_from_data(dados, static_cast<gssize>(n), g_free);
    WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(s, static_cast<gint64>(n));
    webkit_uri_scheme_response_set_content_type(r, f->tipo.c_str());
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The policy goes out as a header with each file found, so it already holds when the page's
    // own content is read.
    soup_message_headers_append(h, "Content-Security-Policy", kPoliticaConteudo);
    soup_message_headers_append(h, "Cache-Control", "no-cache");
    webkit_uri_scheme_response_set_http_headers(r, h);
    webkit_uri_scheme_request_finish_with_response(pedido, r);
    g_object_unref(r);
    g_object_unref(s);
}

// Builds the script that defines window.__VORMALI__. The object is frozen and its property not
// writable, so page code cannot swap its functions. `invocar` rejects a command outside its list
// without posting anything. `emitir` leaves through the "janela" channel and arrives in the target
// window as a call of `_entregar`, where a listener that throws is logged and the others still
// run. The label is put in as a JSON string, so a quote in it cannot break the script.
std::string guiao_concha(const std::string& rotulo) {
    return R"JS((() => {
  const rotulo = )JS" +
           json(rotulo).dump() + R"JS(;
  const comandos = ["rpc", "imprimir", "reiniciar"];
  const ouvintes = new Map();
  const canal = (n) => window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[n];
  const concha = {
    rotulo,
    invocar(comando, argumentos) {
      const h = comandos.includes(comando) ? canal(comando) : undefined;
      if (!h) return Promise.reject(new Error("Comando desconhecido: " + comando));
      return h.postMessage(argumentos === undefined ? {} : argumentos);
    },
    janela(operacao, argumentos) {
      return canal("janela").postMessage({ operacao, argumentos: argumentos || {} });
    },
    ouvir(evento, tratar) {
      if (!ouvintes.has(evento)) ouvintes.set(evento, new Set());
      ouvintes.get(evento).add(tratar);
      return () => ouvintes.get(evento).delete(tratar);
    },
    emitir(evento, carga, destino) {
      return canal("janela").postMessage({
        operacao: "emitir",
        argumentos: { evento, carga: carga === undefined ? null : carga, destino },
      });
    },
    _entregar(evento, carga) {
      for (const f of ouvintes.get(evento) || []) {
        try { f(carga); } catch (e) { console.error(e); }
      }
    },
  };
  Object.defineProperty(window, "__VORMALI__", { value: Object.freeze(concha) });
})();)JS";
}

}  // namespace

// What the windows' handlers and the shell's methods share. The window map and the plain fields
// belong to the main thread; chamadas is atomic because the runtime's workers lower it as calls
// end.
struct Concha::Impl {
    // The program's own arguments, kept so that ao_reiniciar can start it again with the same
    // ones.
    std::vector<std::string> argumentos;
    WebKitWebContext* contexto = nullptr;
    // Owns the records. An entry goes when its GTK window is destroyed, and a pointer obtained
    // through janela() is good only until then.
    std::map<std::string, std::unique_ptr<Janela>> janelas;
    // Null until registar_estado and again after largar_estado; ao_rpc refuses calls while it is
    // null.
    std::atomic<Estado*> estado{nullptr};
    // Calls of the page handed to the runtime and not yet ended (largar_estado waits for them).
    std::atomic<int> chamadas{0};
    // True while the GTK loop is meant to run. gtk_main_quit is called only while it is set, since
    // GTK complains of a quit with no loop running.
    bool a_correr = false;
    // Cancelled when the shell goes: a script or a capture still running then never calls back into code
    // that went with it.
    GCancellable* cancelar = g_cancellable_new();
    // The start-up run beside the loop, and whether the shell still lives for what it hands to the loop (read
    // and cleared on the main thread only).
    std::thread arranque;
    // Shared instead of a plain flag: the start-up's idle callbacks hold their own reference and
    // can still read it after Impl is destroyed.
    std::shared_ptr<bool> viva = std::make_shared<bool>(true);

    Janela* janela(const std::string& rotulo) {
        auto it = janelas.find(rotulo);
        return it == janelas.end() ? nullptr : it->second.get();
    }

    // A window with its page; `carregar`: the page is asked for now, else when carregar_pagina is called.
    Janela* criar(const std::string& rotulo, const std::string& caminho, const std::string& titulo,
                  int largura, int altura, bool carregar = true);
};

namespace {

// "rpc": the method runs on the runtime; the reply comes back to the main thread.
struct RespostaRpc {
    // This pointer and ctx each hold a reference taken in ao_rpc and given back in entregar_rpc,
    // so both outlive the signal handler.
    WebKitScriptMessageReply* resposta;
    JSCContext* ctx;
    // Starts false and turns true only once the method has returned, so an exception leaves the
    // text marked as an error.
    bool ok;
    std::string texto;  // the value as JSON, or the error's text
};

// Last step of an rpc: settles the promise, gives back the two references and frees the record. It
// reads nothing of the window, which may have closed while the method ran.
gboolean entregar_rpc(gpointer p) {
    std::unique_ptr<RespostaRpc> r(static_cast<RespostaRpc*>(p));
    if (r->ok)
        responder_valor(r->resposta, r->ctx, r->texto);
    else
        responder_erro(r->resposta, r->texto);
    webkit_script_message_reply_unref(r->resposta);
    g_object_unref(r->ctx);
    return G_SOURCE_REMOVE;
}

// Checks the page's call and hands it to the runtime without waiting, so the window keeps
// responding while the method runs. Each refusal is answered at once. TRUE tells WebKit that the
// message is taken, even when its reply comes later.
gboolean ao_rpc(WebKitUserContentManager*, JSCValue* valor, WebKitScriptMessageReply* resposta,
                gpointer dados) {
    auto* j = static_cast<Janela*>(dados);
    json args;
    try {
        args = ler_json_pedido(texto_json(valor));
    } catch (const Erro& erro) {
        responder_erro(resposta, erro.texto());
        return TRUE;
    }
    if (!args.is_object() || !args.contains("method") || !args["method"].is_string()) {
        responder_erro(resposta, "O comando rpc precisa do argumento \"method\" (texto).");
        return TRUE;
    }
    // Loaded once for the whole call: the pointer checked here is the one the worker gets.
    Estado* e = j->impl->estado.load();
    if (!e) {
        responder_erro(resposta, "O Vormali ainda está a arrancar.");
        return TRUE;
    }
    // The key the page made for this call and keeps with it (a sale's): the call's request id on its road.
    std::optional<std::string> chave;
    // A missing or null id means a call without a key; an empty text or another type is refused
    // instead of being passed on as one.
    if (auto it = args.find("id"); it != args.end() && !it->is_null()) {
        if (!it->is_string() || it->get_ref<const std::string&>().empty()) {
            responder_erro(resposta, "O argumento \"id\" do comando rpc tem de ser um texto.");
            return TRUE;
        }
        chave = it->get<std::string>();
    }
    std::string metodo = args["method"].get<std::string>();
    // The parameters are moved out of args, so nothing may read them there afterwards. A call
    // without them passes null.
    json params = args.contains("params") ? std::move(args["params"]) : json(nullptr);
    auto* r = new RespostaRpc{webkit_script_message_reply_ref(resposta),
                              JSC_CONTEXT(g_object_ref(jsc_value_get_context(valor))),
                              false,
                              {}};
    std::atomic<int>& chamadas = j->impl->chamadas;
    // Counted before the hand-over: if the worker raised it, a call still queued would go unseen
    // by largar_estado, which could return with that call about to use the state.
    ++chamadas;
    execucao().lancar([e, r, &chamadas, metodo = std::move(metodo), params = std::move(params),
                       chave = std::move(chave)]() mutable {
        try {
            r->texto = rotear_chamada_resposta(*e, metodo, std::move(params), chave).em_texto();
            r->ok = true;
        } catch (...) {
            r->texto = erro_de_excecao(std::current_exception()).texto();
        }
        // Lowered after the method's last use of the state, whether it returned or threw; the
        // delivery that follows needs only r.
        --chamadas;
        g_main_context_invoke(nullptr, entregar_rpc, r);
    });
    return TRUE;
}

gboolean imprimir_agora(gpointer p) {
    auto* j = static_cast<Janela*>(p);
    WebKitPrintOperation* op = webkit_print_operation_new(j->vista);
    webkit_print_operation_run_dialog(op, GTK_WINDOW(j->janela));
    g_object_unref(op);
    return G_SOURCE_REMOVE;
}

gboolean ao_imprimir(WebKitUserContentManager*, JSCValue* valor, WebKitScriptMessageReply* resposta,
                     gpointer dados) {
    // The request is handed over at once; the print dialog of the calling window opens right after.
    responder_valor(resposta, jsc_value_get_context(valor), "null");
    g_idle_add(imprimir_agora, dados);
    return TRUE;
}

// Restarts by replacing the process image. When execv succeeds it does not return, so the page
// gets no reply; the error below is reached only on failure.
gboolean ao_reiniciar(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply* resposta,
                      gpointer dados) {
    auto* j = static_cast<Janela*>(dados);
    std::vector<char*> argv;
    // execv wants an array of char pointers ended by a null. These point into argumentos, which
    // must stay unchanged until the call.
    for (auto& a : j->impl->argumentos)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Output still in the stdio buffers would be lost with the old image, so it is written out
    // first.
    std::fflush(nullptr);
    ::execv("/proc/self/exe", argv.data());
    responder_erro(resposta, std::string("Não foi possível reiniciar: ") + texto_erro_sistema(errno));
    return TRUE;
}

// GDK gives the geometry in logical pixels, and the scale turns it into device pixels: 1280 by 720
// at scale 2 is reported as 2560 by 1440. The name is the index in GDK's list, which "ecraInteiro"
// takes back as text.
json monitor_json(GdkMonitor* m, int indice) {
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    int escala = gdk_monitor_get_scale_factor(m);
    return {{"nome", std::to_string(indice)}, {"x", g.x * escala},           {"y", g.y * escala},
            {"largura", g.width * escala},    {"altura", g.height * escala}, {"escala", escala}};
}

// Carries out one window operation and returns the value for the reply; a refusal is thrown and
// ao_janela turns it into a rejected promise. `chamador`, the window whose page asked, matters
// only to "monitorAtual"; operations on another window find it by the label in the arguments.
json operacao_janela(Concha::Impl& impl, Janela& chamador, const std::string& op, const json& a) {
    // A missing key and a value that is not text both read as empty. contains comes first because
    // operator[] on a const json must not be given an absent key.
    auto texto = [&](const char* k) {
        return a.contains(k) && a[k].is_string() ? a[k].get<std::string>() : "";
    };
    auto alvo = [&]() -> Janela& {
        Janela* j = impl.janela(texto("rotulo"));
        if (!j) throw Erro::msg("Janela inexistente: " + texto("rotulo"));
        return *j;
    };
    GdkDisplay* ecra = gdk_display_get_default();
    if (op == "existe") return impl.janela(texto("rotulo")) != nullptr;
    if (op == "mostrar") {
        Janela& j = alvo();
        // show_all does not bring up the notice, which criar excludes from it.
        gtk_widget_show_all(j.janela);
        // A window that takes no focus (the customer display) comes up without taking the keyboard from the
        // window the cashier scans in: presenting it would focus it where no window manager decides.
        if (gtk_window_get_accept_focus(GTK_WINDOW(j.janela)))
            gtk_window_present(GTK_WINDOW(j.janela));
        else if (GdkWindow* w = gtk_widget_get_window(j.janela))
            gdk_window_raise(w);
        return nullptr;
    }
    if (op == "monitores") {
        json lista = json::array();
        for (int i = 0; i < gdk_display_get_n_monitors(ecra); ++i)
            lista.push_back(monitor_json(gdk_display_get_monitor(ecra, i), i));
        return lista;
    }
    if (op == "monitorAtual") {
        // GDK returns the monitor as an object, so its index is found by comparing pointers with
        // the list; when none matches, the page gets null.
        GdkMonitor* m = gdk_display_get_monitor_at_window(ecra, gtk_widget_get_window(chamador.janela));
        for (int i = 0; i < gdk_display_get_n_monitors(ecra); ++i)
            if (gdk_display_get_monitor(ecra, i) == m) return monitor_json(m, i);
        return nullptr;
    }
    if (op == "ecraInteiro") {
        Janela& j = alvo();
        std::string monitor = texto("monitor");
        if (monitor.empty()) {
            gtk_window_fullscreen(GTK_WINDOW(j.janela));
            return nullptr;
        }
        char* fim = nullptr;
        long i = std::strtol(monitor.c_str(), &fim, 10);
        // The text must be a number to its end and lie within the list: "1x" leaves fim on the "x"
        // and is refused, and with two monitors "1" passes and "2" does not.
        if (*fim || i < 0 || i >= gdk_display_get_n_monitors(ecra))
            throw Erro::msg("Monitor inexistente: " + monitor);
        gtk_window_fullscreen_on_monitor(GTK_WINDOW(j.janela), gtk_widget_get_screen(j.janela),
                                         static_cast<int>(i));
        return nullptr;
    }
    if (op == "criar") {
        std::string rotulo = texto("rotulo");
        std::string url = texto("url");
        // The page may open only the customer window and the sales board, and only with the embedded front
        // end.
        if (rotulo != kRotuloVisor && rotulo != kRotuloPainel)
            throw Erro::msg("Janela não permitida: " + rotulo);
        // Only the start is compared, so a query or fragment may follow, as in "index.html?a=1";
        // an address that begins otherwise is refused.
        if (url.rfind(kConteudoPrincipal, 0) != 0) throw Erro::msg("Endereço não permitido: " + url);
        // Refused because criar would replace the record in the map while the old window's
        // handlers still hold a pointer to it.
        if (impl.janela(rotulo)) throw Erro::msg("A janela " + rotulo + " já existe.");
        // Integers and fractions are both read through double and cut toward zero, so 799.9 gives
        // 799. A missing value or another type gives the default.
        auto numero = [&](const char* k, int padrao) {
            return a.contains(k) && a[k].is_number() ? static_cast<int>(a[k].get<double>()) : padrao;
        };
        auto logico = [&](const char* k, bool padrao) {
            return a.contains(k) && a[k].is_boolean() ? a[k].get<bool>() : padrao;
        };
        Janela* j = impl.criar(rotulo, url, texto("titulo"), numero("largura", 800), numero("altura", 600));
        GtkWindow* w = GTK_WINDOW(j->janela);
        // These hints are set before show_all, because whether a window takes the focus on
        // appearing is decided when it is mapped.
        gtk_window_set_decorated(w, logico("decoracoes", true));
        gtk_window_set_skip_taskbar_hint(w, !logico("barraTarefas", true));
        gtk_window_set_focus_on_map(w, logico("foco", true));
        // The same "foco" value also decides whether the window accepts focus later, which is what
        // "mostrar" looks at.
        gtk_window_set_accept_focus(w, logico("foco", true));
        // Moved only when both coordinates are given; otherwise its placing is left to the window
        // manager.
        if (a.contains("x") && a.contains("y")) gtk_window_move(w, numero("x", 0), numero("y", 0));
        gtk_widget_show_all(j->janela);
        return nullptr;
    }
    if (op == "emitir") {
        Janela* destino = impl.janela(texto("destino"));
        if (!destino) throw Erro::msg("Janela inexistente: " + texto("destino"));
        json carga = a.contains("carga") ? a["carga"] : json(nullptr);
        // Event name and payload are written as JSON, which JavaScript reads as literals, so a
        // quote in them cannot end the call early. Invalid UTF-8 in the payload is replaced, where
        // a plain dump would throw. The test in front makes the call do nothing in a page without
        // the shell's object.
        std::string guiao = "window.__VORMALI__ && window.__VORMALI__._entregar(" +
                            json(texto("evento")).dump() + ", " +
                            carga.dump(-1, ' ', false, json::error_handler_t::replace) + ");";
        // No callback is given, so the sender is answered with null whether or not a listener took
        // the event.
        webkit_web_view_evaluate_javascript(destino->vista, guiao.c_str(), -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
        return nullptr;
    }
    throw Erro::msg("Operação de janela desconhecida: " + op);
}

// Unpacks the operation and runs it before returning, so the reply is immediate. Arguments that
// are missing or not an object count as empty, and exceptions end here as the text of a rejected
// promise.
gboolean ao_janela(WebKitUserContentManager*, JSCValue* valor, WebKitScriptMessageReply* resposta,
                   gpointer dados) {
    auto* j = static_cast<Janela*>(dados);
    try {
        json m = ler_json_pedido(texto_json(valor));
        if (!m.is_object() || !m.contains("operacao") || !m["operacao"].is_string())
            throw Erro::msg("Operação de janela inválida.");
        json args =
            m.contains("argumentos") && m["argumentos"].is_object() ? m["argumentos"] : json::object();
        json r = operacao_janela(*j->impl, *j, m["operacao"].get<std::string>(), args);
        responder_valor(resposta, jsc_value_get_context(valor), r.dump());
    } catch (...) {
        responder_erro(resposta, erro_de_excecao(std::current_exception()).texto());
    }
    return TRUE;
}

// Only the end of a load matters; its earlier stages are ignored.
void ao_mudar_carga(WebKitWebView*, WebKitLoadEvent evento, gpointer dados) {
    if (evento != WEBKIT_LOAD_FINISHED) return;
    auto* j = static_cast<Janela*>(dados);
    j->carregada = true;
    // The list is taken out of the record first: a callback may register another one or close the
    // window, and the loop must not run over a vector that changes or goes with its record.
    auto pendentes = std::move(j->ao_carregar);
    j->ao_carregar.clear();
    for (auto& f : pendentes)
        f();
}

// Refuses a new window whatever its address, and a navigation that leaves the embedded front end;
// the page then stays where it is. FALSE leaves other decisions, such as those on responses, to
// WebKit's default.
gboolean decidir(WebKitWebView*, WebKitPolicyDecision* decisao, WebKitPolicyDecisionType tipo, gpointer) {
    if (tipo == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION ||
        tipo == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decisao);
        WebKitURIRequest* pedido = webkit_navigation_action_get_request(
            webkit_navigation_policy_decision_get_navigation_action(nav));
        if (tipo == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
            !endereco_proprio(webkit_uri_request_get_uri(pedido))) {
            webkit_policy_decision_ignore(decisao);
            return TRUE;
        }
    }
    return FALSE;
}

// The right-click menu: WebKit's own (English, with "Reload", which would lose an open sale) is replaced by
// the editing actions in Portuguese where they apply, and by none elsewhere.
struct ItemMenu {
    WebKitContextMenuAction accao;
    const char* rotulo;
};

constexpr ItemMenu kMenuEdicao[] = {{WEBKIT_CONTEXT_MENU_ACTION_CUT, "Cortar"},
                                    {WEBKIT_CONTEXT_MENU_ACTION_COPY, "Copiar"},
                                    {WEBKIT_CONTEXT_MENU_ACTION_PASTE, "Colar"},
                                    {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, "Seleccionar tudo"}};
constexpr ItemMenu kMenuSeleccao[] = {{WEBKIT_CONTEXT_MENU_ACTION_COPY, "Copiar"}};

// The label this shell gives an action of its menu; another action (one of WebKit's own) by its number.
std::string rotulo_accao(WebKitContextMenuAction a) {
    // Searching the editing table is enough, as the one action of kMenuSeleccao is in it too.
    for (const ItemMenu& i : kMenuEdicao)
        if (i.accao == a) return i.rotulo;
    return "acção " + std::to_string(static_cast<int>(a));
}

// An editable spot wins over a selection: text selected in an input gets the four editing actions,
// text selected elsewhere only "Copiar", and a spot with neither gets no menu.
gboolean ao_menu_contexto(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* alvo,
                          gpointer) {
    webkit_context_menu_remove_all(menu);
    auto juntar = [&](const auto& itens) {
        for (const ItemMenu& i : itens)
            webkit_context_menu_append(
                menu, webkit_context_menu_item_new_from_stock_action_with_label(i.accao, i.rotulo));
    };
    if (webkit_hit_test_result_context_is_editable(alvo))
        juntar(kMenuEdicao);
    else if (webkit_hit_test_result_context_is_selection(alvo))
        juntar(kMenuSeleccao);
    // TRUE: no menu at all.
    return webkit_context_menu_get_n_items(menu) == 0;
}

// Closing a window from its title bar asks its page first, as a browser does: a screen holding work not yet
// saved (a document being typed) says so in its "beforeunload", and the question below decides. A page whose
// process does not answer is closed at once, so that a window can always be closed.
gboolean ao_pedir_fecho(GtkWidget*, GdkEvent*, gpointer dados) {
    auto* j = static_cast<Janela*>(dados);
    if (!j->vista || !webkit_web_view_get_is_web_process_responsive(j->vista)) return FALSE;
    // Runs the page's "beforeunload". If the page may go, the view's "close" signal leads to
    // ao_fechar_vista; if the user stays, nothing more happens. TRUE keeps GTK from destroying the
    // window meanwhile.
    webkit_web_view_try_close(j->vista);
    return TRUE;
}

// The page agreed to go (it had nothing to lose, or the user said so): the window goes.
void ao_fechar_vista(WebKitWebView*, gpointer dados) {
    auto* j = static_cast<Janela*>(dados);
    // Destroying the window runs ao_destruir, which frees j, so nothing may use j after this line.
    if (j->janela) gtk_widget_destroy(j->janela);
}

// The page's question before it goes, in the program's words (WebKit's own are English); staying is the
// answer a key pressed on gives. Other dialogs of the page keep WebKit's handling.
gboolean ao_dialogo_da_pagina(WebKitWebView*, WebKitScriptDialog* dialogo, gpointer dados) {
    if (webkit_script_dialog_get_dialog_type(dialogo) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
        return FALSE;
    auto* j = static_cast<Janela*>(dados);
    GtkWidget* pergunta = gtk_message_dialog_new(
        j->janela ? GTK_WINDOW(j->janela) : nullptr,
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_QUESTION,
        GTK_BUTTONS_NONE, "%s", "Fechar com trabalho por guardar?");
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(pergunta), "%s",
                                             "O que está a escrever neste ecrã (um documento por emitir) "
                                             "perde-se ao fechar a janela.");
    gtk_window_set_title(GTK_WINDOW(pergunta), "Fechar o Vormali?");
    gtk_dialog_add_buttons(GTK_DIALOG(pergunta), "Continuar a escrever", GTK_RESPONSE_CANCEL, "Fechar",
                           GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(pergunta), GTK_RESPONSE_CANCEL);
    // gtk_dialog_run turns a loop of its own until there is an answer, so other handlers can run
    // meanwhile. Escape, or closing the question, gives a response other than ACCEPT and so counts
    // as staying.
    const gint resposta = gtk_dialog_run(GTK_DIALOG(pergunta));
    gtk_widget_destroy(pergunta);
    webkit_script_dialog_confirm_set_confirmed(dialogo, resposta == GTK_RESPONSE_ACCEPT);
    return TRUE;
}

// Ends the record of a destroyed window. The end of the main window also ends the loop, and
// clearing a_correr keeps a later sair from quitting a second time.
void ao_destruir(GtkWidget*, gpointer dados) {
    auto* j = static_cast<Janela*>(dados);
    Concha::Impl* impl = j->impl;
    if (j->rotulo == kRotuloPrincipal) {
        if (impl->a_correr) gtk_main_quit();
        impl->a_correr = false;
    }
    j->janela = nullptr;
    j->vista = nullptr;
    // Frees the record that `dados` points to, so it has to come last.
    impl->janelas.erase(j->rotulo);
}

void definir_icone() {
    auto f = ficheiro_embutido("/icons/icon-192.png");
    if (!f) return;
    GdkPixbufLoader* l = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(l, reinterpret_cast<const guchar*>(f->conteudo.data()), f->conteudo.size(),
                                nullptr) &&
        gdk_pixbuf_loader_close(l, nullptr)) {
        // This pixbuf belongs to the loader and goes with it, so only the scaled copy is released
        // here; GTK keeps its own reference to the default icon.
        GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(l);
        GdkPixbuf* pequeno = gdk_pixbuf_scale_simple(p, 32, 32, GDK_INTERP_BILINEAR);
        gtk_window_set_default_icon(pequeno);
        g_object_unref(pequeno);
    } else {
        gdk_pixbuf_loader_close(l, nullptr);
    }
    g_object_unref(l);
}

}  // namespace

// Script, channels, view and signals are all in place before the page is asked for, so its first
// call finds its handlers. Showing the window is left to the caller.
Janela* Concha::Impl::criar(const std::string& rotulo, const std::string& caminho, const std::string& titulo,
                            int largura, int altura, bool carregar) {
    auto nova = std::make_unique<Janela>();
    Janela* j = nova.get();
    j->impl = this;
    j->rotulo = rotulo;
    j->caminho = caminho;

    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    std::string guiao = guiao_concha(rotulo);
    // Injected at the start of the document and into the top frame only: the page's scripts can
    // use the object from their first line, and an inner frame gets none.
    WebKitUserScript* s =
        webkit_user_script_new(guiao.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, s);
    webkit_user_script_unref(s);
    struct Canal {
        const char* nome;
        GCallback f;
    };
    const Canal canais[] = {{"rpc", G_CALLBACK(ao_rpc)},
                            {"imprimir", G_CALLBACK(ao_imprimir)},
                            {"reiniciar", G_CALLBACK(ao_reiniciar)},
                            {"janela", G_CALLBACK(ao_janela)}};
    for (const auto& c : canais) {
        webkit_user_content_manager_register_script_message_handler_with_reply(ucm, c.nome, nullptr);
        // The part after "::" is the channel's name, as in
        // "script-message-with-reply-received::rpc", so each handler hears its own channel only.
        std::string sinal = std::string("script-message-with-reply-received::") + c.nome;
        g_signal_connect(ucm, sinal.c_str(), c.f, j);
    }

    // The content manager can be set only while the view is constructed, hence g_object_new. The
    // view keeps its own reference, and the local one is given back just below.
    j->vista = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contexto, "user-content-manager", ucm, nullptr));
    g_object_unref(ucm);
    g_signal_connect(j->vista, "load-changed", G_CALLBACK(ao_mudar_carga), j);
    g_signal_connect(j->vista, "decide-policy", G_CALLBACK(decidir), j);
    g_signal_connect(j->vista, "context-menu", G_CALLBACK(ao_menu_contexto), j);
    g_signal_connect(j->vista, "close", G_CALLBACK(ao_fechar_vista), j);
    g_signal_connect(j->vista, "script-dialog", G_CALLBACK(ao_dialogo_da_pagina), j);

    j->janela = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(j->janela), titulo.c_str());
    gtk_window_set_default_size(GTK_WINDOW(j->janela), largura, altura);
    // The page under a notice that shows only while the start-up has something to say.
    GtkWidget* sobreposicao = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(sobreposicao), GTK_WIDGET(j->vista));
    j->aviso = gtk_label_new(nullptr);
    gtk_label_set_line_wrap(GTK_LABEL(j->aviso), TRUE);
    gtk_widget_set_halign(j->aviso, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(j->aviso, GTK_ALIGN_CENTER);
    // Without this, gtk_widget_show_all on the window would also show the empty notice;
    // mostrar_aviso is what brings it up.
    gtk_widget_set_no_show_all(j->aviso, TRUE);
    gtk_overlay_add_overlay(GTK_OVERLAY(sobreposicao), j->aviso);
    gtk_container_add(GTK_CONTAINER(j->janela), sobreposicao);
    g_signal_connect(j->janela, "delete-event", G_CALLBACK(ao_pedir_fecho), j);
    g_signal_connect(j->janela, "destroy", G_CALLBACK(ao_destruir), j);

    if (carregar) carregar_pagina(*j);
    // Moving the pointer into the map leaves the Janela at the same address, so the pointers given
    // to the signals above stay good.
    janelas[rotulo] = std::move(nova);
    return j;
}

Concha::Concha(std::vector<std::string> argumentos) : p_(std::make_unique<Impl>()) {
    p_->argumentos = std::move(argumentos);
    // gtk_init_check reports a missing display where gtk_init would end the program, so
    // correr_concha can print the reason and return 1.
    if (!gtk_init_check(nullptr, nullptr)) throw Erro::msg("não foi possível abrir o ecrã (GTK)");
    p_->contexto = webkit_web_context_new();
    // Registered before a window exists, as the first load under the scheme already needs its
    // handler.
    webkit_web_context_register_uri_scheme(p_->contexto, kEsquema, servir_ficheiro, nullptr, nullptr);
    WebKitSecurityManager* seg = webkit_web_context_get_security_manager(p_->contexto);
    // Treated as secure, the scheme's pages get what WebKit keeps for secure origins; the next
    // call admits requests to the scheme that are made under CORS rules.
    webkit_security_manager_register_uri_scheme_as_secure(seg, kEsquema);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(seg, kEsquema);
    definir_icone();
}

// The order matters: the start-up's thread is joined while the shell it points to still exists,
// clearing viva then turns its waiting callbacks into no-ops, and running scripts and captures are
// cancelled before their views go.
Concha::~Concha() {
    esperar_arranque();
    *p_->viva = false;
    g_cancellable_cancel(p_->cancelar);
    // Starts from the first entry each time, since destroying a window removes its entry and would
    // invalidate an iterator to it.
    while (!p_->janelas.empty()) {
        GtkWidget* w = p_->janelas.begin()->second->janela;
        if (w)
            gtk_widget_destroy(w);  // erases itself from the map
        else
            p_->janelas.erase(p_->janelas.begin());
    }
    if (p_->contexto) g_object_unref(p_->contexto);
    g_object_unref(p_->cancelar);
}

// While there is no state the window comes up without its page, which registar_estado asks for
// later; with a state already registered the page is asked for at once.
void Concha::abrir_principal() {
    Janela* j = p_->criar(kRotuloPrincipal, kConteudoPrincipal, kTituloPrincipal, kLarguraPrincipal,
                          kAlturaPrincipal, p_->estado.load() != nullptr);
    GdkGeometry g{};
    g.min_width = kLarguraMinima;
    g.min_height = kAlturaMinima;
    gtk_window_set_geometry_hints(GTK_WINDOW(j->janela), nullptr, &g, GDK_HINT_MIN_SIZE);
    gtk_widget_show_all(j->janela);
}

void Concha::registar_estado(Estado& e) {
    // Stored before the page is asked for, so that the page's first rpc finds the state and is not
    // refused as still starting.
    p_->estado.store(&e);
    if (Janela* j = p_->janela(kRotuloPrincipal)) {
        gtk_widget_hide(j->aviso);
        carregar_pagina(*j);
    }
}

void Concha::mostrar_aviso(const std::string& texto) {
    Janela* j = p_->janela(kRotuloPrincipal);
    if (!j) return;
    // The text goes inside Pango markup, so characters such as "<" and "&" are escaped first;
    // otherwise they would be read as markup and the label would reject the whole text.
    char* seguro = g_markup_escape_text(texto.c_str(), -1);
    const std::string marcado = std::string("<span size=\"x-large\">") + seguro + "</span>";
    g_free(seguro);
    gtk_label_set_markup(GTK_LABEL(j->aviso), marcado.c_str());
    gtk_widget_show(j->aviso);
}

// Gives the notice's plain text without its markup, or none when it is hidden or the main window
// is gone.
std::optional<std::string> Concha::aviso() const {
    Janela* j = p_->janela(kRotuloPrincipal);
    if (!j || !gtk_widget_get_visible(j->aviso)) return std::nullopt;
    return std::string(gtk_label_get_text(GTK_LABEL(j->aviso)));
}

namespace {

// What the start-up's thread hands to the loop: a line to show, or its end. Run on the main thread, and
// only while the shell lives.
struct AvisoArranque {
    std::shared_ptr<bool> viva;
    Concha* concha;
    std::string texto;
};

struct FimArranque {
    std::shared_ptr<bool> viva;
    std::function<void(std::unique_ptr<Estado>, const std::string&)> feito;
    // Filled by the thread and null when arrancar threw. If the shell is gone before the
    // hand-over, it is freed with this record.
    std::unique_ptr<Estado> estado;
    std::string erro;
};

}  // namespace

// Runs arrancar on its own thread and gives `feito` either the state or the error's text. `feito`
// runs only if the loop turns while the shell lives, so a caller that leaves the loop early must
// keep turning it. It is meant for one call: assigning over a thread not yet joined ends the
// program.
void Concha::arrancar_em_fundo(OpcoesArranque opcoes,
                               std::function<void(std::unique_ptr<Estado>, const std::string& erro)> feito) {
    // Handed over through idle sources, which the loop runs on the main thread whichever thread adds them.
    opcoes.aviso = [viva = p_->viva, concha = this](const std::string& texto) {
        g_idle_add(
            [](gpointer d) -> gboolean {
                std::unique_ptr<AvisoArranque> a(static_cast<AvisoArranque*>(d));
                // viva is read before concha is used, because that plain pointer may outlast the
                // shell.
                if (*a->viva) a->concha->mostrar_aviso(a->texto);
                return G_SOURCE_REMOVE;
            },
            new AvisoArranque{viva, concha, texto});
    };
    p_->arranque = std::thread(
        [opcoes = std::move(opcoes), fim = new FimArranque{p_->viva, std::move(feito), nullptr, {}}]() {
            try {
                fim->estado = arrancar(opcoes);
            } catch (...) {
                fim->erro = erro_de_excecao(std::current_exception()).texto();
            }
            // Added after the notices arrancar gave and with the same priority, so the loop runs
            // it after them and no earlier notice comes up again once registar_estado has hidden
            // the label.
            g_idle_add(
                [](gpointer d) -> gboolean {
                    std::unique_ptr<FimArranque> f(static_cast<FimArranque*>(d));
                    if (*f->viva) f->feito(std::move(f->estado), f->erro);
                    return G_SOURCE_REMOVE;
                },
                fim);
        });
}

// Waits for the thread to end, not for `feito` to run: that callback may still be queued in the
// loop. A second call does nothing, as the thread is no longer joinable.
void Concha::esperar_arranque() {
    if (p_->arranque.joinable()) p_->arranque.join();
}

// Clearing the pointer first stops new calls, and the wait then covers those already counted. It
// belongs on the main thread, where ao_rpc runs: elsewhere it could slip in between a call's look
// at the pointer and its counting. Replies may still be queued when it returns.
void Concha::largar_estado() {
    p_->estado.store(nullptr);
    while (p_->chamadas.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int Concha::correr() {
    p_->a_correr = true;
    gtk_main();
    p_->a_correr = false;
    return 0;
}

// Does nothing while the loop is not running, so it may be called again after the main window has
// closed.
void Concha::sair() {
    if (p_->a_correr) gtk_main_quit();
    p_->a_correr = false;
}

// Calls `feito` at once when the page stands loaded, otherwise at the end of the next load. With
// an unknown label it is dropped without a call.
void Concha::ao_carregar(const std::string& rotulo, std::function<void()> feito) {
    Janela* j = p_->janela(rotulo);
    if (!j) return;
    if (j->carregada && !webkit_web_view_is_loading(j->vista))
        feito();
    else
        j->ao_carregar.push_back(std::move(feito));
}

namespace {

struct PedidoJs {
    // Gets the value as JSON with an empty error, or an empty value with the error's text.
    std::function<void(const std::string&, const std::string&)> feito;
};

// Owns the request, which is therefore freed on each way out. After a cancel the callback is not
// run, since what it refers to may have gone with the shell.
void js_terminado(GObject* o, GAsyncResult* r, gpointer p) {
    std::unique_ptr<PedidoJs> pedido(static_cast<PedidoJs*>(p));
    GError* erro = nullptr;
    JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(o), r, &erro);
    if (!v) {
        const bool cancelado = g_error_matches(erro, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        std::string t = erro ? erro->message : "erro";
        if (erro) g_error_free(erro);
        if (!cancelado) pedido->feito("", t);
        return;
    }
    std::string valor = texto_json(v);
    g_object_unref(v);
    pedido->feito(valor, "");
}

struct PedidoCaptura {
    std::filesystem::path png;
    // Gets an empty text once the image is written, otherwise the reason.
    std::function<void(const std::string&)> feito;
};

void captura_terminada(GObject* o, GAsyncResult* r, gpointer p) {
    std::unique_ptr<PedidoCaptura> pedido(static_cast<PedidoCaptura*>(p));
    GError* erro = nullptr;
    cairo_surface_t* s = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(o), r, &erro);
    if (!s) {
        // Both this test and the copy of the message must come before g_error_free.
        const bool cancelado = g_error_matches(erro, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        std::string t = erro ? erro->message : "erro";
        if (erro) g_error_free(erro);
        if (!cancelado) pedido->feito(t);
        return;
    }
    cairo_status_t st = cairo_surface_write_to_png(s, pedido->png.c_str());
    cairo_surface_destroy(s);
    pedido->feito(st == CAIRO_STATUS_SUCCESS ? "" : cairo_status_to_string(st));
}

}  // namespace

// `corpo` is the body of an async function: it gives its result with `return`, and a returned
// promise is waited for. An unknown label calls `feito` before this function returns.
void Concha::executar_js(const std::string& rotulo, const std::string& corpo,
                         std::function<void(const std::string&, const std::string&)> feito) {
    Janela* j = p_->janela(rotulo);
    if (!j) {
        feito("", "Janela inexistente: " + rotulo);
        return;
    }
    webkit_web_view_call_async_javascript_function(j->vista, corpo.c_str(), -1, nullptr, nullptr, nullptr,
                                                   p_->cancelar, js_terminado,
                                                   new PedidoJs{std::move(feito)});
}

// Takes only the visible part of the page. The view delivers the image later, and
// captura_terminada then writes the PNG.
void Concha::captura(const std::string& rotulo, const std::filesystem::path& png,
                     std::function<void(const std::string&)> feito) {
    Janela* j = p_->janela(rotulo);
    if (!j) {
        feito("Janela inexistente: " + rotulo);
        return;
    }
    webkit_web_view_get_snapshot(j->vista, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                                 p_->cancelar, captura_terminada, new PedidoCaptura{png, std::move(feito)});
}

// Tells what a right click would offer by emitting the view's "context-menu" signal with an
// invented hit and reading the menu once ao_menu_contexto has changed it. With `editavel` the
// result is the four editing labels; with neither flag it is none, which also stands for an
// unknown window.
std::optional<std::vector<std::string>> Concha::menu_contexto(const std::string& rotulo, bool editavel,
                                                              bool seleccao) {
    Janela* j = p_->janela(rotulo);
    if (!j) return std::nullopt;
    // WebKit's own menu as it would come: a reload and a copy.
    WebKitContextMenu* menu = webkit_context_menu_new();
    webkit_context_menu_append(
        menu, webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_RELOAD));
    webkit_context_menu_append(
        menu, webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_COPY));
    guint contexto = WEBKIT_HIT_TEST_RESULT_CONTEXT_DOCUMENT;
    if (editavel) contexto |= WEBKIT_HIT_TEST_RESULT_CONTEXT_EDITABLE;
    if (seleccao) contexto |= WEBKIT_HIT_TEST_RESULT_CONTEXT_SELECTION;
    auto* alvo =
        WEBKIT_HIT_TEST_RESULT(g_object_new(WEBKIT_TYPE_HIT_TEST_RESULT, "context", contexto, nullptr));
    GdkEvent* evento = gdk_event_new(GDK_BUTTON_PRESS);
    gboolean sem_menu = FALSE;
    g_signal_emit_by_name(j->vista, "context-menu", menu, evento, alvo, &sem_menu);
    std::optional<std::vector<std::string>> r;
    if (!sem_menu) {
        r.emplace();
        // The list belongs to the menu, so neither it nor its items are released here.
        for (GList* i = webkit_context_menu_get_items(menu); i; i = i->next)
            r->push_back(
                rotulo_accao(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(i->data))));
    }
    gdk_event_free(evento);
    g_object_unref(alvo);
    g_object_unref(menu);
    return r;
}

bool Concha::existe(const std::string& rotulo) const {
    return p_->janela(rotulo) != nullptr;
}

std::pair<int, int> Concha::tamanho(const std::string& rotulo) const {
    Janela* j = p_->janela(rotulo);
    // A size of 0 by 0 stands for a window that does not exist.
    if (!j) return {0, 0};
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(j->janela), &w, &h);
    return {w, h};
}

// An unknown window and a window without a title both give an empty text.
std::string Concha::titulo(const std::string& rotulo) const {
    Janela* j = p_->janela(rotulo);
    const char* t = j ? gtk_window_get_title(GTK_WINDOW(j->janela)) : nullptr;
    return t ? t : "";
}

// A failed start is printed and returns 1. A normal end closes the state and leaves through _Exit,
// so the function does not return then and the destructor of Concha does not run.
int correr_concha(const OpcoesArranque& opcoes, int argc, char** argv) {
    std::unique_ptr<Concha> concha;
    try {
        concha = std::make_unique<Concha>(std::vector<std::string>(argv, argv + argc));
    } catch (...) {
        std::fprintf(stderr, "erro ao iniciar o Vormali: %s\n",
                     erro_de_excecao(std::current_exception()).texto().c_str());
        return 1;
    }
    // A stop signal closes the window's loop like the window's own close button, and ends the same way
    // (handled once the loop runs).
    for (int sinal : {SIGINT, SIGTERM})
        g_unix_signal_add(
            sinal,
            [](gpointer c) -> gboolean {
                // GLib calls this from the loop and not inside the signal itself, so GTK may be
                // used here. G_SOURCE_CONTINUE keeps the source for a further signal.
                static_cast<Concha*>(c)->sair();
                return G_SOURCE_CONTINUE;
            },
            concha.get());
    concha->abrir_principal();
    // The set-up step, beside the loop: the window shows at once, and what the start-up says while it
    // brings the database up to date shows in it; calls wait for the state.
    Estado* estado = nullptr;
    std::optional<std::string> erro;
    bool terminado = false;
    // Capturing by reference holds because this function does not return before the callback has
    // set terminado.
    concha->arrancar_em_fundo(opcoes, [&](std::unique_ptr<Estado> e, const std::string& texto) {
        terminado = true;
        if (!e) {
            erro = texto;
            concha->sair();
            return;
        }
        // Ownership leaves the unique_ptr: the handlers read the state through a plain pointer,
        // and it must last until encerrar.
        estado = e.release();
        concha->registar_estado(*estado);
    });
    concha->correr();
    // The window closed (or a stop signal) before the start-up ended: it ends first, and what it opened is
    // closed the clean way.
    concha->esperar_arranque();
    // The joined thread has queued its end, but the loop may have stopped before running it. TRUE
    // makes each turn wait for an event instead of spinning, and afterwards either estado or erro
    // is set.
    while (!terminado)
        g_main_context_iteration(nullptr, TRUE);
    if (erro) {
        std::fprintf(stderr, "erro ao iniciar o Vormali: %s\n", erro->c_str());
        return 1;
    }
    encerrar(*estado);
    // _Exit does not write out the stdio buffers, so that is done here.
    std::fflush(nullptr);
    // Nothing of the program's own runs at exit.
    std::_Exit(0);
}

}  // namespace vormali
