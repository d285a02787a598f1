// The field errors of a validation result in the home state: field name to message, with "_summary" for the form.
export function fieldErrors(result) {
  return (result && result.fields) || {};
}

// Called as a function (not as markup): it may give nothing.
export function ErrorLine(errors, field) {
  const message = errors[field];
  return message ? (
    <div class="error" key={"error-" + field} for={field}>
      {message}
    </div>
  ) : null;
}

// The named inputs of a form as a map: check boxes as booleans, everything else as text.
export function formValue(form) {
  const out = {};
  for (const el of form.querySelectorAll("input[name], select[name], textarea[name]")) {
    out[el.name] = el.type === "checkbox" ? el.checked : el.value;
  }
  return out;
}
