import { describe, expect, it } from 'vitest';
import { errosOrdem, errosViatura, formOrdem, formViatura, paramsOrdem, paramsViatura } from './dados';
import type { Viatura } from './metodos';

const VIATURA: Viatura = {
  id: 7,
  entidade_id: 3,
  matricula: 'LD-12-34-AB',
  marca: 'Toyota',
  modelo: 'Hilux',
  cor: 'Branca',
  ano: 2019,
  chassi: 'JT123',
  motor: '2GD',
  combustivel: 'Gasóleo',
  categoria: 'Ligeiro',
  km: 84500,
  observacoes: 'Pneus novos',
  ativo: 1,
  cliente: 'Transportes Kwanza',
  cliente_nif: '5417000002',
  ordens: 2,
};

describe('vehicle', () => {
  it('sends the whole record: a field cleared in the form goes as null, not left out', () => {
    const f = { ...formViatura(VIATURA), cor: '  ', observacoes: '' };
    const p = paramsViatura(7, f);
    expect(Object.keys(p).sort()).toEqual(
      [
        'id',
        'entidade_id',
        'matricula',
        'marca',
        'modelo',
        'cor',
        'ano',
        'chassi',
        'motor',
        'combustivel',
        'categoria',
        'km',
        'observacoes',
        'ativo',
      ].sort(),
    );
    expect(p).toMatchObject({
      id: 7,
      entidade_id: 3,
      cor: null,
      observacoes: null,
      km: 84500,
      ano: 2019,
      ativo: true,
    });
    expect(paramsViatura(null, formViatura(null))).toMatchObject({
      entidade_id: null,
      km: null,
      ano: null,
      ativo: true,
    });
  });

  it('checks the make, the year and the reading', () => {
    expect(errosViatura(formViatura(null), 2026)).toEqual({ marca: 'Indique a marca da viatura.' });
    const f = { ...formViatura(VIATURA), ano: '2028', km: '-5' };
    expect(errosViatura(f, 2026)).toEqual({
      ano: 'O ano vai de 1900 a 2027.',
      km: 'Os quilómetros são um número inteiro, 0 ou mais.',
    });
  });
});

describe('service order', () => {
  it('refuses a reading at exit below the one at entry and a line without text or quantity', () => {
    const f = {
      ...formOrdem(null),
      viatura_id: '7',
      km_entrada: '84 500',
      km_saida: '84 000',
      linhas: [
        { artigo_id: '4', descricao: '', quantidade: '1', mecanico: '' },
        { artigo_id: '', descricao: 'Mudar o óleo', quantidade: '0', mecanico: '' },
        { artigo_id: '', descricao: '', quantidade: '1', mecanico: '' },
      ],
    };
    expect(errosOrdem(f)).toEqual({
      km_saida: 'A quilometragem de saída não pode ser inferior à de entrada.',
      linha_0_descricao: 'Descreva o trabalho ou a peça.',
      linha_1_quantidade: 'A quantidade tem de ser maior que zero.',
    });
    expect(errosOrdem(formOrdem(null))).toEqual({ viatura_id: 'Escolha a viatura.' });
  });

  it('leaves blank lines out and sends blanks as null', () => {
    const f = {
      ...formOrdem(null),
      viatura_id: '7',
      km_entrada: '84 500',
      avaria: ' Travões a chiar ',
      linhas: [
        { artigo_id: '', descricao: ' Pastilhas de travão ', quantidade: '2', mecanico: 'Zé' },
        { artigo_id: '', descricao: '   ', quantidade: '1', mecanico: '' },
      ],
    };
    expect(paramsOrdem(null, f)).toEqual({
      id: null,
      viatura_id: 7,
      entidade_id: null,
      km_entrada: 84500,
      km_saida: null,
      referencia: null,
      avaria: 'Travões a chiar',
      diagnostico: null,
      tecnico: null,
      estado: 'ABERTA',
      observacoes: null,
      linhas: [{ artigo_id: null, descricao: 'Pastilhas de travão', quantidade: 2, mecanico: 'Zé' }],
    });
  });
});
