export function App() {
  return (
    <main className="app-shell" data-ready="true">
      <h1>Priomark AI</h1>
    </main>
  );
}
