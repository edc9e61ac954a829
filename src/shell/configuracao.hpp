// The desktop shell's fixed configuration: the application's identity, the window created at start and the
// content-security policies of the page. Constants of the program; nothing on disk changes them.
#pragma once

namespace vormali {

inline constexpr const char* kNomeProduto = "Vormali";
// The project version of the top CMakeLists.txt (VORMALI_VERSAO), the one source of the version.
inline constexpr const char* kVersao = VORMALI_VERSAO;
inline constexpr const char* kNomePacote = "sardup";
inline constexpr const char* kDescricaoPacote = "Vormali — Gestão Comercial e POS";

inline constexpr const char* kRotuloPrincipal = "main";
inline constexpr const char* kTituloPrincipal = "Vormali";
inline constexpr const char* kConteudoPrincipal = "index.html";
inline constexpr int kLarguraPrincipal = 1366;
inline constexpr int kAlturaPrincipal = 820;
inline constexpr int kLarguraMinima = 1024;
inline constexpr int kAlturaMinima = 680;

inline constexpr const char* kRotuloVisor = "visor";
// The wall-screen sales board, opened beside the main window so that the main window keeps its screen.
inline constexpr const char* kRotuloPainel = "painel";

// The scheme under which the window loads the embedded front end ("vormali://app/index.html").
inline constexpr const char* kEsquema = "vormali";
inline constexpr const char* kOrigem = "vormali://app";

// The shell's IPC origin named by the policy.
inline constexpr const char* kOrigemIpc = "http://ipc.localhost";

// Content-security policy of the page, production build.
inline constexpr const char* kPoliticaConteudo =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "font-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost; object-src 'none'; "
    "base-uri 'self'; form-action 'none'";

}  // namespace vormali
