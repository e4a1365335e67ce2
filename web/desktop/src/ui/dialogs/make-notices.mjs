// Writes the open-source notices the window shows: every runtime dependency of the web UI,
// with what they depend on in turn, each with its version, licence, source and licence text.
// Run from web/ after changing dependencies: node desktop/src/ui/dialogs/make-notices.mjs
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";

const web = resolve(process.argv[2] ?? ".");
const require = createRequire(join(web, "package.json"));
const RULE = "-".repeat(72);

function packageDir(name) {
  return dirname(require.resolve(`${name}/package.json`));
}

function collect(names, seen = new Map()) {
  for (const name of names) {
    if (seen.has(name)) continue;
    const dir = packageDir(name);
    const pkg = JSON.parse(readFileSync(join(dir, "package.json"), "utf8"));
    seen.set(name, { dir, pkg });
    collect(Object.keys(pkg.dependencies ?? {}), seen);
  }
  return seen;
}

const root = JSON.parse(readFileSync(join(web, "package.json"), "utf8"));
const components = [...collect(Object.keys(root.dependencies ?? {})).values()].sort((a, b) => a.pkg.name.localeCompare(b.pkg.name));

const source = (pkg) => {
  const repository = typeof pkg.repository === "string" ? pkg.repository : pkg.repository?.url ?? pkg.homepage ?? "";
  return repository.replace(/^git\+/, "").replace(/\.git$/, "");
};
const licenceText = (dir) => {
  const file = readdirSync(dir).find((name) => /^licen[cs]e/i.test(name));
  return file ? readFileSync(join(dir, file), "utf8").trim() : "(no licence text is shipped with this component)";
};

let text = "Components of the Priomark AI window\n";
text += "The window is built with these open-source components, each distributed under its own licence.\n\n";
text += `${components.length} components\n\n${RULE}\n`;
text += components.map(({ pkg }) => `${pkg.name} ${pkg.version} — ${pkg.license} — ${source(pkg)}`).join("\n");
text += `\n${RULE}\n`;
for (const { dir, pkg } of components) text += `\n${pkg.name}\n\n${licenceText(dir)}\n\n${RULE}\n`;

writeFileSync(join(web, "desktop/src/ui/dialogs/third-party-notices.txt"), text);
