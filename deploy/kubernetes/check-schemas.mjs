// Schema check of Kubernetes manifests without a cluster. Each document is validated against
// the API's OpenAPI schema (kubernetes-models: types, required fields, formats) and walked
// field by field against the API's type tables (@kubernetes/client-node), so that a
// misspelt field, which the schema alone lets through, fails as well.
//   node check-schemas.mjs FILE.yaml...   (run from a folder whose node_modules has both)
import { readFileSync } from "node:fs";
import * as k8s from "@kubernetes/client-node";
import yaml from "js-yaml";

// Reports every field that the API type does not have, recursing through lists and maps.
function unknownFields(value, type, path, errors) {
  if (value === null || value === undefined) return;
  let m;
  if ((m = /^Array<(.+)>$/.exec(type))) {
    if (!Array.isArray(value)) errors.push(`${path}: not a list`);
    else value.forEach((v, i) => unknownFields(v, m[1], `${path}[${i}]`, errors));
    return;
  }
  if ((m = /^\{ \[key: string\]: (.+); \}$/.exec(type))) {
    for (const [k, v] of Object.entries(value)) unknownFields(v, m[1], `${path}.${k}`, errors);
    return;
  }
  const model = k8s[type];
  if (typeof model?.getAttributeTypeMap !== "function") return;  // a scalar or int-or-string
  if (typeof value !== "object" || Array.isArray(value)) {
    errors.push(`${path}: not an object`);
    return;
  }
  const fields = new Map(model.getAttributeTypeMap().map((a) => [a.baseName, a.type]));
  for (const [k, v] of Object.entries(value)) {
    if (!fields.has(k)) errors.push(`${path}.${k}: unknown field`);
    else unknownFields(v, fields.get(k), `${path}.${k}`, errors);
  }
}

let failures = 0;
for (const file of process.argv.slice(2)) {
  for (const doc of yaml.loadAll(readFileSync(file, "utf8")).filter(Boolean)) {
    const name = `${file}: ${doc.kind}/${doc.metadata?.name}`;
    const errors = [];
    const version = doc.apiVersion.split("/").pop();
    const typeName = version[0].toUpperCase() + version.slice(1) + doc.kind;
    try {
      const models = await import(`kubernetes-models/${doc.apiVersion}/${doc.kind}`);
      new models[doc.kind](doc).validate();
    } catch (e) {
      errors.push(e.message);
    }
    if (!k8s[typeName]) errors.push(`no API type ${typeName}`);
    else unknownFields(doc, typeName, doc.kind, errors);
    console.log(errors.length ? `invalid ${name}\n  ${errors.join("\n  ")}` : `valid   ${name}`);
    failures += errors.length ? 1 : 0;
  }
}
process.exit(failures ? 1 : 0);
