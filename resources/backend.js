// The application's script objects as the pages import them; a page opened without the application sees undefined.
const om = globalThis.ScriptOM;

export const reportIssue = om ? om.reportIssue : undefined;
export const screen = om ? om.screen : undefined;
export const i18n = om ? om.i18n : undefined;
export const appPaths = {
  get downloads() {
    return globalThis.Env ? Env.path("downloads") : undefined;
  },
};
export default om;
