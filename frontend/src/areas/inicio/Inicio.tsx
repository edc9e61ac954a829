// Home after sign-in: greets the user, shows the company, this computer's station and the date, and the
// assistant box and the dashboard (sales, balances, charts and alert counters), then the shortcuts to the
// screens the session may open.
import { useEffect } from 'react';
import { MENU_DO_UTILIZADOR, MENU_LATERAL } from '..';
import { menuVisivel } from '../../estado/menu';
import { useSessao } from '../../estado/sessao';
import { useCarga } from '../../estado/useCarga';
import { Painel } from '../relatorios/Painel';
import { Assistente } from '../inteligencia/Inteligencia';
import { abrirEmJanela } from '../../ui/Moldura';
import { AvisoNifEmpresa } from './AvisoNif';

/** "Bom dia", "Boa tarde" or "Boa noite" for the hour of the day. */
export function saudacao(hora: number): string {
  if (hora >= 5 && hora < 12) return 'Bom dia';
  if (hora >= 12 && hora < 19) return 'Boa tarde';
  return 'Boa noite';
}

const DATA_LONGA = new Intl.DateTimeFormat('pt-PT', {
  weekday: 'long',
  day: 'numeric',
  month: 'long',
  year: 'numeric',
});

export function Inicio() {
  const { sessao, setup, tem, contextoMenu } = useSessao();
  const posto = useCarga('posto.obter');
  useEffect(() => {
    document.title = 'Início — Vormali';
  }, []);
  if (!sessao) return null;
  const agora = new Date();
  const primeiroNome = sessao.nome.trim().split(/\s+/)[0] ?? sessao.nome;
  const grupos = menuVisivel(sessao.permissoes, MENU_LATERAL, contextoMenu).filter(
    (g) => g.area !== 'inicio',
  );
  const descricaoPosto = posto.dados?.atual?.descricao;

  return (
    <section className="inicio">
      <div className="inicio-boas-vindas">
        <p className="inicio-data">{DATA_LONGA.format(agora)}</p>
        <h1>
          {saudacao(agora.getHours())}, {primeiroNome}.
        </h1>
        <dl className="inicio-contexto">
          {setup?.empresa && (
            <div>
              <dt>Empresa</dt>
              <dd>{setup.empresa}</dd>
            </div>
          )}
          <div>
            <dt>Posto</dt>
            <dd data-posto>{descricaoPosto ?? (posto.erro ? 'Desconhecido' : '…')}</dd>
          </div>
          <div>
            <dt>Perfil</dt>
            <dd>{sessao.perfil_descricao ?? sessao.perfil}</dd>
          </div>
        </dl>
      </div>
      {tem('sistema.configuracoes') && <AvisoNifEmpresa />}
      {tem('relatorios.ver') && <Assistente />}
      <Painel />
      <nav className="atalhos" aria-label="Atalhos">
        {grupos.map((g) => (
          <section key={g.area} className="atalhos-grupo">
            <h2>{g.titulo}</h2>
            <ul>
              {g.entradas.map((e) => (
                <li key={e.rota}>
                  <a className="atalho" href={'#' + e.rota} onClick={(ev) => abrirEmJanela(ev, e)}>
                    {e.titulo}
                  </a>
                </li>
              ))}
            </ul>
          </section>
        ))}
        <section className="atalhos-grupo">
          <h2>A sua conta</h2>
          <ul>
            {MENU_DO_UTILIZADOR.map((e) => (
              <li key={e.rota}>
                <a className="atalho" href={'#' + e.rota}>
                  {e.titulo}
                </a>
              </li>
            ))}
          </ul>
        </section>
      </nav>
    </section>
  );
}
