// Fetches the OpenAPI document from a served program and validates it against
// the OpenAPI 3.0 JSON schema. Prints "valid <version>" or the errors (exit 1).
import { Validator } from "@seriousme/openapi-schema-validator";

const url = process.argv[2];
const response = await fetch(url, { headers: { Accept: "application/json" } });
const document = JSON.parse(await response.text());
const validator = new Validator();
const result = await validator.validate(document);
if (result.valid) {
  console.log(`valid ${validator.version} ${document.openapi}`);
} else {
  console.log(JSON.stringify(result.errors, null, 2));
  process.exit(1);
}
