// Small outside parties for the browser tests, on free ports of 127.0.0.1: a mail server speaking plain SMTP
// (no TLS, no login) that records each message, and a webhook receiver that records each POST and accepts it.
import { createServer } from 'node:http';
import net from 'node:net';

/** A free TCP port of 127.0.0.1 (and, for the API, its tunnel entrance two above, free too). */
export async function portaLivre({ comTunel = false } = {}) {
  for (let i = 0; i < 20; i++) {
    const porta = await new Promise((resolver, rejeitar) => {
      const s = net.createServer();
      s.once('error', rejeitar);
      s.listen(0, '127.0.0.1', () => {
        const { port } = s.address();
        s.close(() => resolver(port));
      });
    });
    if (!comTunel) return porta;
    if (porta <= 65533 && (await livre(porta + 2))) return porta;
  }
  throw new Error('Sem porta livre.');
}

function livre(porta) {
  return new Promise((resolver) => {
    const s = net.createServer();
    s.once('error', () => resolver(false));
    s.listen(porta, '127.0.0.1', () => s.close(() => resolver(true)));
  });
}

/**
 * A plain SMTP server: 220 greeting, EHLO 250, MAIL and RCPT 250, DATA 354 then `respostaDados` after the
 * data (`demoraDados` ms later, as a busy server takes its time), QUIT 221, anything else 500. `mensagens`
 * holds each message's envelope and data.
 */
export async function servidorSmtp({
  respostaDados = '250 2.0.0 Aceite na fila 4242',
  demoraDados = 0,
} = {}) {
  const mensagens = [];
  const ligacoes = new Set();
  const servidor = net.createServer((s) => {
    ligacoes.add(s);
    s.on('close', () => ligacoes.delete(s));
    s.on('error', () => {});
    s.setEncoding('utf8');
    let resto = '';
    let dados = null;
    let actual = { de: null, para: [], dados: '' };
    const responder = (l) => s.write(l + '\r\n');
    responder('220 smtp.teste ESMTP pronto');
    s.on('data', (bloco) => {
      resto += bloco;
      let i;
      while ((i = resto.indexOf('\r\n')) >= 0) {
        const linha = resto.slice(0, i);
        resto = resto.slice(i + 2);
        if (dados !== null) {
          if (linha === '.') {
            actual.dados = dados.join('\r\n');
            mensagens.push(actual);
            actual = { de: null, para: [], dados: '' };
            dados = null;
            if (demoraDados > 0) setTimeout(() => s.writable && responder(respostaDados), demoraDados);
            else responder(respostaDados);
          } else dados.push(linha.startsWith('..') ? linha.slice(1) : linha);
          continue;
        }
        const comando = linha.toUpperCase();
        if (comando.startsWith('EHLO') || comando.startsWith('HELO')) {
          s.write('250-smtp.teste\r\n250 8BITMIME\r\n');
        } else if (comando.startsWith('MAIL FROM:')) {
          actual.de = linha.slice(10).trim();
          responder('250 2.1.0 Ok');
        } else if (comando.startsWith('RCPT TO:')) {
          actual.para.push(linha.slice(8).trim());
          responder('250 2.1.5 Ok');
        } else if (comando === 'DATA') {
          dados = [];
          responder('354 Termine com <CR><LF>.<CR><LF>');
        } else if (comando === 'QUIT') {
          responder('221 2.0.0 Adeus');
          s.end();
        } else if (comando === 'RSET' || comando === 'NOOP') {
          responder('250 Ok');
        } else responder('500 Comando desconhecido');
      }
    });
  });
  await new Promise((r) => servidor.listen(0, '127.0.0.1', r));
  return {
    porta: servidor.address().port,
    mensagens,
    fechar: () =>
      new Promise((r) => {
        for (const s of ligacoes) s.destroy();
        servidor.close(() => r());
      }),
  };
}

/** A webhook receiver: records each request (method, path, headers, body) and answers 204. */
export async function recetorAvisos() {
  const pedidos = [];
  const servidor = createServer((req, res) => {
    const partes = [];
    req.on('data', (d) => partes.push(d));
    req.on('end', () => {
      pedidos.push({
        metodo: req.method,
        caminho: req.url,
        cabecalhos: req.headers,
        corpo: Buffer.concat(partes).toString('utf8'),
      });
      res.writeHead(204).end();
    });
  });
  await new Promise((r) => servidor.listen(0, '127.0.0.1', r));
  return {
    url: `http://127.0.0.1:${servidor.address().port}/avisos`,
    pedidos,
    fechar: () => new Promise((r) => servidor.close(() => r())),
  };
}
