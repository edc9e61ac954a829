// Scans at the till in the browser, as a scanner types them (a code's keys 0 to 20 ms apart, then Enter): how
// many land of those sent at 0, 20 and 100 ms between codes (RONDAS rounds of 20 codes, 3 by default), one
// code after each of five clicks on a line, and a code sent 0, 500 and 2,000 ms after a code that names no
// article (DESCONHECIDOS times each, 10 by default). Each PROGRAM FRONT-END-FOLDER LABEL triple is measured in
// turn.
//
//     node bench/leituras_pos.mjs PROGRAM FRONT-END-FOLDER LABEL [PROGRAM FRONT-END-FOLDER LABEL ...]
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import {
  abrirChromium,
  conchaDeTeste,
  iniciarServidor,
} from "../frontend/e2e/servidor.mjs";

const pares = process.argv.slice(2);
for (let k = 0; k < pares.length; k += 3) {
  const [bin, dist, rotulo] = pares.slice(k, k + 3);
  const ADMIN = { nome: "Ana Gestora", login: "ana", senha: "Gestao-2026" };
  const N = 20;
  const codigos = Array.from(
    { length: N },
    (_, i) => "5601234" + String(100000 + i * 7).slice(-6),
  );
  const s = await iniciarServidor({ bin, dist });
  await s.chamar("setup.inicializar", {
    empresa: { nome: "Loja", nif: "5417000000" },
    admin: ADMIN,
    ramo: "servicos",
    modo: "loja",
    base: {
      artigos: codigos.map((c, i) => ({
        referencia: c,
        descricao: "Artigo " + (i + 1),
        preco: 10000,
        tipo: "S",
      })),
    },
  });
  await s.chamar("auth.login", { login: ADMIN.login, senha: ADMIN.senha });
  await s.chamar("caixa.abrir", { valor_inicial: 0 });
  await s.chamar("auth.logout");
  const perfil = await mkdtemp(path.join(tmpdir(), "medir-"));
  const ctx = await abrirChromium(perfil, { width: 1366, height: 768 });
  await ctx.addInitScript(conchaDeTeste);
  const p = ctx.pages()[0] ?? (await ctx.newPage());
  await p.goto(s.url);
  await p.getByLabel("Utilizador").fill(ADMIN.login);
  await p.getByLabel("Senha").fill(ADMIN.senha);
  await p.getByRole("button", { name: "Entrar" }).click();
  await p.getByRole("navigation", { name: "Menu principal" }).waitFor();
  let semente = 7;
  const aleatorio = () => (
    (semente = (semente * 1103515245 + 12345) % 2147483648),
    semente / 2147483648
  );
  const esperar = (ms) => new Promise((r) => setTimeout(r, ms));
  const contar = () =>
    p.evaluate(() =>
      [
        ...document.querySelectorAll(
          'table[aria-label="Linhas da venda"] tbody tr td:first-child',
        ),
      ].map((t) => t.textContent),
    );
  const resultados = [];
  const RONDAS = Number(process.env.RONDAS ?? 3);
  for (const intervalo of [0, 20, 100]) {
    let soma = 0;
    for (let ronda = 0; ronda < RONDAS; ronda++) {
      await p.evaluate(() => (window.location.hash = "#/"));
      await p.getByRole("heading", { level: 1 }).first().waitFor();
      await p.evaluate(() => (window.location.hash = "#/pos"));
      await p.getByLabel("Artigo (código, leitura ou descrição)").waitFor();
      // A sale left from the previous round (when the till keeps it) is cleared line by line.
      for (let i = 0; i < 100 && (await contar()).length > 0; i++)
        await p.keyboard.press("Delete");
      await p.getByLabel("Artigo (código, leitura ou descrição)").focus();
      for (const c of codigos) {
        for (const ch of c) {
          await p.keyboard.type(ch);
          const d = Math.floor(aleatorio() * 21);
          if (d) await esperar(d);
        }
        await p.keyboard.press("Enter");
        if (intervalo) await esperar(intervalo);
      }
      let antes = -1;
      let estavel = 0;
      while (estavel < 15) {
        await esperar(200);
        const n = (await contar()).length;
        if (n === antes) estavel++;
        else estavel = 0;
        antes = n;
      }
      const ls = await contar();
      soma += codigos.filter((_, i) => ls.includes("Artigo " + (i + 1))).length;
    }
    resultados.push(`${intervalo} ms: ${soma} de ${N * RONDAS}`);
  }
  // After a click on a line (the focus leaves the article box), one code.
  let depoisDeClique = 0;
  const CLIQUES = 5;
  for (let k = 0; k < CLIQUES; k++) {
    const antes = (await contar()).length;
    await p
      .locator('table[aria-label="Linhas da venda"] tbody tr')
      .first()
      .click();
    for (const ch of codigos[k]) await p.keyboard.type(ch);
    await p.keyboard.press("Enter");
    await esperar(1500);
    if ((await contar()).length > antes) depoisDeClique++;
  }
  resultados.push(
    `depois de um clique numa linha: ${depoisDeClique} de ${CLIQUES}`,
  );
  // A code that names no article, then, 0, 500 or 2,000 ms later, one that does: does that one land? The box
  // is emptied by hand between two tries, as a cashier would after a failure.
  const caixaArtigo = p.getByLabel("Artigo (código, leitura ou descrição)");
  const tecleComoLeitor = async (codigo) => {
    for (const ch of codigo) {
      await p.keyboard.type(ch);
      const d = Math.floor(aleatorio() * 21);
      if (d) await esperar(d);
    }
    await p.keyboard.press("Enter");
  };
  const VEZES = Number(process.env.DESCONHECIDOS ?? 10);
  const depoisDoDesconhecido = [];
  for (const intervalo of [0, 500, 2000]) {
    let chegaram = 0;
    for (let k = 0; k < VEZES; k++) {
      const antes = (await contar()).length;
      await caixaArtigo.focus();
      await tecleComoLeitor("5609999999994");
      if (intervalo) await esperar(intervalo);
      await tecleComoLeitor(codigos[k % N]);
      for (let t = 0; t < 20 && (await contar()).length === antes; t++)
        await esperar(150);
      if ((await contar()).length > antes) chegaram++;
      await esperar(500);
      await caixaArtigo.focus();
      await p.keyboard.press("Control+A");
      await p.keyboard.press("Backspace");
    }
    depoisDoDesconhecido.push(`${intervalo} ms: ${chegaram} de ${VEZES}`);
  }
  resultados.push(
    `depois de um código desconhecido: ${depoisDoDesconhecido.join(", ")}`,
  );
  console.log(rotulo + ": " + resultados.join(", "));
  await ctx.close();
  await s.fechar();
  await rm(perfil, { recursive: true, force: true });
  await rm(s.dados, { recursive: true, force: true });
}
