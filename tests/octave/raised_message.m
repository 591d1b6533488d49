function [message, identifier] = raised_message (module, args)
  % The message and identifier of the error that a call of module with args
  % raises, or "" and "" when the call returns.
  message = "";
  identifier = "";
  try
    feval (module, args{:});
  catch err
    message = err.message;
    identifier = err.identifier;
  end_try_catch
endfunction
