// Company record: identification, contacts, VAT regime, document footer, bank accounts and logo. The back end
// replaces the whole record, so the form always sends every field.
import { useRef } from 'react';
import { chamar } from '../../estado/api';
import { PROVINCIAS, REGIMES_IVA } from '../../estado/constantes';
import { useSessao } from '../../estado/sessao';
import { useCarga } from '../../estado/useCarga';
import {
  Botao,
  CabecalhoPagina,
  CampoArea,
  CampoSelecao,
  CampoTexto,
  Cartao,
  ComCarga,
  ErroFormulario,
  obrigatorio,
  useAvisos,
  useFormulario,
} from '../../ui';
import { ERROS_DE_CAMPO, type Banco, type FichaEmpresa } from './metodos';
import { avisoNifEmpresa } from '../entidades/nif';

/** A logo the back end accepts: a PNG or JPEG data URL of at most 1,400,000 bytes. */
export function logotipoValido(d: string): boolean {
  return (
    (d.startsWith('data:image/png;base64,') || d.startsWith('data:image/jpeg;base64,')) &&
    d.length <= 1_400_000
  );
}

function lerFicheiro(f: File): Promise<string> {
  return new Promise((res, rej) => {
    const r = new FileReader();
    r.onload = () => res(String(r.result));
    r.onerror = () => rej(new Error('Não foi possível ler o ficheiro.'));
    r.readAsDataURL(f);
  });
}

export function Empresa() {
  const carga = useCarga('empresa.obter');
  return (
    <>
      <CabecalhoPagina
        titulo="Dados da empresa"
        descricao="Aparecem nos documentos, no SAF-T e nos relatórios."
      />
      <ComCarga carga={carga}>
        {(e) => <FormularioEmpresa ficha={e} aoGuardar={() => void carga.recarregar()} />}
      </ComCarga>
    </>
  );
}

function FormularioEmpresa({ ficha, aoGuardar }: { ficha: FichaEmpresa | null; aoGuardar: () => void }) {
  const avisos = useAvisos();
  const { recarregar } = useSessao();
  const ficheiro = useRef<HTMLInputElement>(null);
  const t = (s: string | null | undefined) => s ?? '';
  const bancosIniciais: Banco[] = Array.isArray(ficha?.bancos)
    ? (ficha!.bancos as Banco[]).map((b) => ({ banco: t(b?.banco), conta: t(b?.conta), iban: t(b?.iban) }))
    : [];
  const f = useFormulario(
    {
      nome: t(ficha?.nome),
      designacao_comercial: t(ficha?.designacao_comercial),
      nif: t(ficha?.nif),
      endereco: t(ficha?.endereco),
      localidade: t(ficha?.localidade),
      provincia: t(ficha?.provincia),
      telefone: t(ficha?.telefone),
      email: t(ficha?.email),
      regime_iva: ficha?.regime_iva ?? 'GERAL',
      rodape: t(ficha?.rodape),
      bancos: bancosIniciais,
      logo: ficha?.logo ?? '',
    },
    {
      regras: {
        nome: [obrigatorio('Escreva o nome da empresa.')],
        nif: [obrigatorio('Escreva o NIF da empresa.')],
      },
      errosDoServidor: ERROS_DE_CAMPO['empresa.guardar'],
    },
  );
  const v = f.valores;
  const opc = (s: string) => (s.trim() === '' ? null : s);
  const regimes = REGIMES_IVA.some((r) => r.valor === v.regime_iva)
    ? REGIMES_IVA
    : [...REGIMES_IVA, { valor: v.regime_iva, rotulo: v.regime_iva }];
  const provincias = [
    '',
    ...PROVINCIAS,
    ...(v.provincia && !PROVINCIAS.includes(v.provincia) ? [v.provincia] : []),
  ];
  const mudarBanco = (i: number, b: Partial<Banco>) =>
    f.mudar(
      'bancos',
      v.bancos.map((x, j) => (j === i ? { ...x, ...b } : x)),
    );

  return (
    <form
      noValidate
      onSubmit={(e) => {
        e.preventDefault();
        void f.enviar(async (x) => {
          const bancos = x.bancos.filter((b) => b.banco.trim() || b.conta.trim() || b.iban.trim());
          await chamar('empresa.guardar', {
            nome: x.nome,
            designacao_comercial: opc(x.designacao_comercial),
            nif: x.nif,
            endereco: opc(x.endereco),
            localidade: opc(x.localidade),
            provincia: opc(x.provincia),
            telefone: opc(x.telefone),
            email: opc(x.email),
            regime_iva: x.regime_iva,
            rodape: opc(x.rodape),
            bancos: bancos.length ? bancos : null,
            logo: x.logo === '' ? null : x.logo,
          });
          avisos.sucesso('Dados da empresa guardados.');
          aoGuardar();
          await recarregar();
        });
      }}
    >
      <ErroFormulario mensagem={f.erroGeral} />
      <Cartao titulo="Identificação">
        <div className="grelha-2">
          <CampoTexto
            rotulo="Nome"
            name="nome"
            value={v.nome}
            aoMudar={(x) => f.mudar('nome', x)}
            erro={f.erros.nome}
          />
          <CampoTexto
            rotulo="NIF"
            name="nif"
            value={v.nif}
            aoMudar={(x) => f.mudar('nif', x)}
            erro={f.erros.nif ?? avisoNifEmpresa(v.nif)}
          />
          <CampoTexto
            rotulo="Designação comercial"
            name="designacao_comercial"
            value={v.designacao_comercial}
            aoMudar={(x) => f.mudar('designacao_comercial', x)}
          />
          <CampoSelecao
            rotulo="Regime de IVA"
            name="regime_iva"
            value={v.regime_iva}
            aoMudar={(x) => f.mudar('regime_iva', x)}
            opcoes={regimes}
          />
        </div>
        {ficha && (
          <dl className="definicoes">
            <dt>Certificado do software</dt>
            <dd>{ficha.certificado || 'Ainda sem número'}</dd>
            {ficha.certificado_anterior && (
              <>
                <dt>Certificado do sistema anterior</dt>
                <dd>{ficha.certificado_anterior}</dd>
              </>
            )}
          </dl>
        )}
      </Cartao>
      <Cartao titulo="Morada e contactos">
        <div className="grelha-2">
          <CampoTexto
            rotulo="Endereço"
            name="endereco"
            value={v.endereco}
            aoMudar={(x) => f.mudar('endereco', x)}
          />
          <CampoTexto
            rotulo="Localidade"
            name="localidade"
            value={v.localidade}
            aoMudar={(x) => f.mudar('localidade', x)}
          />
          <CampoSelecao
            rotulo="Província"
            name="provincia"
            value={v.provincia}
            aoMudar={(x) => f.mudar('provincia', x)}
            opcoes={provincias.map((p) => ({ valor: p, rotulo: p || '—' }))}
          />
          <CampoTexto
            rotulo="Telefone"
            name="telefone"
            type="tel"
            value={v.telefone}
            aoMudar={(x) => f.mudar('telefone', x)}
          />
          <CampoTexto
            rotulo="Email"
            name="email"
            type="email"
            value={v.email}
            aoMudar={(x) => f.mudar('email', x)}
          />
        </div>
      </Cartao>
      <Cartao titulo="Documentos">
        <CampoArea
          rotulo="Rodapé dos documentos"
          name="rodape"
          rows={3}
          value={v.rodape}
          aoMudar={(x) => f.mudar('rodape', x)}
        />
        <div className="campo-rotulo">Contas bancárias</div>
        {v.bancos.map((b, i) => (
          <div key={i} className="grelha-banco">
            <CampoTexto rotulo="Banco" value={b.banco} aoMudar={(x) => mudarBanco(i, { banco: x })} />
            <CampoTexto rotulo="Conta" value={b.conta} aoMudar={(x) => mudarBanco(i, { conta: x })} />
            <CampoTexto rotulo="IBAN" value={b.iban} aoMudar={(x) => mudarBanco(i, { iban: x })} />
            <div className="campo">
              <Botao
                variante="discreto"
                aria-label={`Retirar a conta ${i + 1}`}
                onClick={() =>
                  f.mudar(
                    'bancos',
                    v.bancos.filter((_, j) => j !== i),
                  )
                }
              >
                ✕
              </Botao>
            </div>
          </div>
        ))}
        <Botao
          tamanho="pequeno"
          onClick={() => f.mudar('bancos', [...v.bancos, { banco: '', conta: '', iban: '' }])}
        >
          Juntar conta bancária
        </Botao>
      </Cartao>
      <Cartao titulo="Logótipo">
        <div className="linha-logotipo">
          <div className="logotipo-caixa">
            {v.logo ? (
              <img src={v.logo} alt="Logótipo da empresa" />
            ) : (
              <span className="nota">Sem logótipo</span>
            )}
          </div>
          <input
            ref={ficheiro}
            type="file"
            accept="image/png,image/jpeg"
            hidden
            onChange={async (e) => {
              const fic = e.target.files?.[0];
              e.target.value = '';
              if (!fic) return;
              const d = await lerFicheiro(fic);
              if (!logotipoValido(d))
                f.setErros({ logo: 'O logótipo deve ser PNG ou JPEG com menos de 1 MB.' });
              else f.mudar('logo', d);
            }}
          />
          <Botao onClick={() => ficheiro.current?.click()}>Escolher imagem</Botao>
          {v.logo && (
            <Botao variante="discreto" onClick={() => f.mudar('logo', '')}>
              Retirar
            </Botao>
          )}
        </div>
        {f.erros.logo && (
          <span className="erro-campo" role="alert">
            {f.erros.logo}
          </span>
        )}
      </Cartao>
      <Botao type="submit" variante="primario" aTrabalhar={f.aEnviar}>
        Guardar
      </Botao>
    </form>
  );
}
