// The articles whose price moved since they joined the sale, each with its new price: on the till once a
// parked sale is taken back, and in the payment before the money is counted.
export function PrecosMudados({ mensagens }: { mensagens: string[] }) {
  if (mensagens.length === 0) return null;
  return (
    <div className="alerta atencao" role="status" data-precos-mudados>
      {mensagens.map((m) => (
        <div key={m}>{m}</div>
      ))}
    </div>
  );
}
