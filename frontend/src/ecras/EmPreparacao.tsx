export function EmPreparacao({ titulo }: { titulo: string }) {
  return (
    <section>
      <h1>{titulo}</h1>
      <p>Este ecrã ainda não está disponível.</p>
    </section>
  );
}
